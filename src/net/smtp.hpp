// SMTP client: one mail transaction with STARTTLS and PLAIN authentication.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace torvane::net {

class Conn;

// PLAIN credentials, bound to the host they may be sent to.
struct PlainAuth {
  std::string identity;  // authorisation identity, usually empty
  std::string username;
  std::string password;
  std::string host;
};

struct SMTPOptions {
  std::chrono::milliseconds connect_timeout{30'000};
  // For the greeting. A server that expects TLS from the first byte stays silent, so the
  // wait ends early with a hint instead of the whole reply time-out.
  std::chrono::milliseconds greeting_timeout{8'000};
  // For each reply of the server, and for sending the message itself.
  std::chrono::milliseconds reply_timeout{60'000};
  // TLS from the first byte ("implicit TLS", usually port 465) instead of STARTTLS.
  bool implicit_tls = false;
  // Send without AUTH: only to "localhost", "127.0.0.1" and "::1" (a local relay).
  bool without_auth = false;
  // TLS was asked for: a plain connection must switch with STARTTLS before anything is sent,
  // whatever the host (the local names included).
  bool require_tls = false;
};

// What the server offered after EHLO that decides how a message may be written.
struct ServerFeatures {
  bool smtputf8 = false;      // raw UTF-8 in headers
  bool eightbitmime = false;  // 8-bit body text
};
// Writes the message once the server's features are known (before MAIL FROM).
using MessageBuilder = std::function<std::string(const ServerFeatures& features)>;

// Sends `msg` from `from` to every address in `to` through the server at `addr`
// ("host:port"):
// - sender and recipients holding CR, LF or NUL are refused before connecting;
// - with `implicit_tls`, the TLS handshake (same checks as STARTTLS) before the greeting;
//   otherwise a greeting that does not come within `greeting_timeout` fails with a hint
//   towards implicit TLS;
// - EHLO localhost; STARTTLS whenever offered on a plain connection, with the certificate checked
// against the host;
//   a refused STARTTLS ends the send. A refused EHLO (before or after STARTTLS) falls back to
//   HELO localhost only for "localhost", "127.0.0.1" and "::1"; any other host fails before
//   MAIL FROM, as HELO allows neither STARTTLS nor AUTH;
// - with `require_tls`, a server that offers no STARTTLS (or turned EHLO away) gets nothing
//   more than the greeting;
// - after EHLO the server must offer AUTH; AUTH PLAIN is sent only over TLS, or in clear
//   text only to "localhost", "127.0.0.1" or "::1" without `require_tls`, and only to the host
//   `auth` is bound to;
//   with `without_auth` there is no AUTH (and `auth` is unused), which only those three
//   hosts may be sent to;
// - MAIL FROM with BODY=8BITMIME and SMTPUTF8 when offered, one RCPT TO per recipient (the
//   first refusal ends the send), DATA with CR LF line ends and dot transparency, QUIT.
// After any failure past the greeting, QUIT is still sent before the connection closes.
Status SendMail(std::string_view addr, const PlainAuth& auth, std::string_view from,
                const std::vector<std::string>& to, std::string_view msg,
                const SMTPOptions& options = {});
// The same, with the message written by `build` for the features the server offered.
Status SendMail(std::string_view addr, const PlainAuth& auth, std::string_view from,
                const std::vector<std::string>& to, const MessageBuilder& build,
                const SMTPOptions& options = {});

// The DATA payload: every line end becomes CR LF (bare LF and bare CR included), a line
// starting with "." gets a second one, and the end-of-data mark follows.
std::string EncodeData(std::string_view msg);

// One reply of the server.
struct SMTPReply {
  int code = 0;
  std::string text;  // lines joined by "\n", without the codes

  std::string String() const;
};

// Reads one (possibly multi-line) reply; its code must start with `expect` (1, 2 or 3 digits),
// otherwise the error carries the reply's text. Every line must carry the same code.
Result<SMTPReply> ReadReply(Conn& conn, int expect);

// The extensions an EHLO reply lists after its first line, by upper-case keyword, with the
// rest of each line as the value.
std::map<std::string, std::string> ParseExtensions(std::string_view ehlo_text);

// "host:port" split at the last colon (brackets around IPv6 literals are removed).
Result<std::pair<std::string, uint16_t>> SplitHostPort(std::string_view addr);

}  // namespace torvane::net
