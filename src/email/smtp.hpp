// Sends one e-mail through the SMTP account the caller hands over.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "email/message.hpp"
#include "net/smtp.hpp"

namespace torvane::email {

// Where to send and how to log in; the command fills it from a stored secret.
struct SMTPAccount {
  std::string host;          // also the host the credential is bound to
  std::string port;          // as text; not validated
  std::string user;          // login name; the sender address unless the message names another
  std::string password;      // wiped when the sender is dropped
  std::string tls;           // "starttls", "implicit", or empty: implicit on port 465 only
  bool no_password = false;  // a local relay without AUTH (never sent elsewhere)
};

// Who a message goes from and to, as the server sees it.
struct Envelope {
  std::string from;
  std::vector<std::string> to;  // To, Cc, then Bcc
};

// A message as it would be sent, for showing instead of sending.
struct Preview {
  Envelope envelope;
  std::string text;
};

// Receives the [SMTP] progress lines of a verbose send.
using ProgressSink = std::function<void(std::string_view text)>;

class SMTPSender {
 public:
  explicit SMTPSender(SMTPAccount account) : account_(std::move(account)) {}
  ~SMTPSender();
  SMTPSender(const SMTPSender&) = delete;
  SMTPSender& operator=(const SMTPSender&) = delete;
  SMTPSender(SMTPSender&&) = default;

  // A sink makes the send verbose; an empty one makes it quiet again.
  void SetProgress(ProgressSink sink) { progress_ = std::move(sink); }
  // Time-outs of the SMTP exchange (tests shorten them).
  void SetOptions(const net::SMTPOptions& options) { options_ = options; }

  // Refuses a subject or content type holding CR or LF, and an account without host, user
  // or password (unless it is marked as having none), before connecting; then runs one SMTP
  // transaction, writing the message for what the server offers (see buildMessage). The sender is
  // the message's From, else the login.
  Status Send(const EmailMessage& message);
  // The same checks, then the envelope and the message as any server would get it (7-bit
  // headers and body), without connecting.
  Result<Preview> Compose(const EmailMessage& message) const;

 private:
  Result<Envelope> envelope(const EmailMessage& message) const;
  void report(std::string_view text) const {
    if (progress_) progress_(text);
  }

  SMTPAccount account_;
  ProgressSink progress_;
  net::SMTPOptions options_;
};

SMTPSender NewSMTPSender(SMTPAccount account);

// Whether the account's server expects TLS from the first byte: its tls mode says
// "implicit", or it names none and the port is 465.
bool UsesImplicitTLS(const SMTPAccount& account);

// Refuses a recipient holding CR, LF or NUL (it would start another SMTP command), a subject,
// content type, From or Reply-To holding CR or LF (either would start a header line of the
// caller's choosing), and a From or Reply-To that lists more than one address.
Status CheckHeaderValues(const EmailMessage& message);

}  // namespace torvane::email
