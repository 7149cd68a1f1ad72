// Sends one e-mail with the SMTP credentials of a stored secret.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "net/smtp.hpp"
#include "secrets/manager.hpp"

namespace torvane::email {

struct EmailMessage {
  std::string SecretName;
  std::vector<std::string> To;
  std::vector<std::string> Cc;
  std::vector<std::string> Bcc;  // envelope only, never a header
  std::string Subject;
  std::string Body;
  std::string ContentType;  // empty means "text/plain"
};

class SMTPSender {
 public:
  // Borrows the caller's unlocked manager.
  explicit SMTPSender(secrets::Manager& manager) : manager_(manager) {}

  void SetVerbose(bool verbose) { verbose_ = verbose; }
  // Time-outs of the SMTP exchange (tests shorten them).
  void SetOptions(const net::SMTPOptions& options) { options_ = options; }

  // Refuses a subject or content type holding CR or LF before anything else; then fetches
  // the secret (recorded as an access), builds the message and runs one SMTP transaction.
  // Prints the [SMTP] progress lines on standard output when verbose.
  Status Send(const EmailMessage& message);

 private:
  secrets::Manager& manager_;
  bool verbose_ = false;
  net::SMTPOptions options_;
};

SMTPSender NewSMTPSender(secrets::Manager& manager);

// The message text: From, To, Cc, Subject, Content-Type (with "; charset=UTF-8"),
// MIME-Version, each ended by CR LF, an empty line, then the body unchanged.
std::string buildMessage(std::string_view from, const EmailMessage& message);
// Addresses joined by ", ".
std::string joinEmails(const std::vector<std::string>& emails);

}  // namespace torvane::email
