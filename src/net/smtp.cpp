/*
 * Sends one mail over SMTP. SendMail checks addresses and options, connects, gives the connection
 * to a Session and runs transaction(), which goes from EHLO through STARTTLS and AUTH, where they
 * apply, to DATA. Session keeps the connection, its own copy of the options and what the latest
 * EHLO listed. Its commands get their answers through ReadReply, which marks a well-formed but
 * unexpected code so that hello() can tell a refusal from a broken connection. The message is
 * built after the last EHLO, since its form depends on the extensions listed there.
 */
#include "net/smtp.hpp"

#include <fmt/core.h>

#include <charconv>
#include <map>
#include <memory>

#include "core/base64.hpp"
#include "core/error_format.hpp"
#include "net/conn.hpp"
#include "platform/secret_memory.hpp"

namespace torvane::net {

namespace {

// The server answered, but not with the expected code (as opposed to an I/O failure).
const ErrorKind kUnexpectedReply{"unexpected smtp reply"};

// Together these bound one reply: at most 256 lines, each read with a limit of 8192, so endless
// continuation lines end in an error.
constexpr size_t kMaxReplyLine = 8192;
constexpr int kMaxReplyLines = 256;
constexpr std::chrono::milliseconds kQuitTimeout{5000};

// The number of digits in `expect` sets how strict the match is: 250 takes only 250, 25 takes 250
// to 259, and 5 takes 500 to 599.
bool matchesCode(int code, int expect) {
  if (expect >= 100) return code == expect;
  if (expect >= 10) return code / 10 == expect;
  return code / 100 == expect;
}

bool isLocalhost(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

class Session {
 public:
  Session(std::unique_ptr<Conn> conn, std::string host, const SMTPOptions& options)
      : conn_(std::move(conn)), host_(std::move(host)), options_(options) {}

  // Reads one reply; its code must start with `expect` (1, 2 or 3 digits).
  Result<SMTPReply> read(int expect) {
    conn_->SetDeadline(After(options_.reply_timeout));
    return ReadReply(*conn_, expect);
  }

  // The server's greeting (220), waited for no longer than `timeout`.
  Result<SMTPReply> readGreeting(std::chrono::milliseconds timeout) {
    // read() takes its time limit from options_, so the shorter one is swapped in and put back on
    // success and failure alike. With the defaults that is 8 s instead of 60 s.
    auto saved = options_.reply_timeout;
    options_.reply_timeout = std::min(timeout, saved);
    auto reply = read(220);
    options_.reply_timeout = saved;
    return reply;
  }

  // Adds the CR LF itself, so `line` must hold none, or the server would see two commands.
  Result<SMTPReply> cmd(int expect, std::string_view line) {
    conn_->SetDeadline(After(options_.reply_timeout));
    if (auto w = conn_->Write(std::string(line) + "\r\n"); !w) return Fail(w.error());
    return read(expect);
  }

  // EHLO, or HELO when the server refuses EHLO. Fills the extension list after EHLO.
  Status hello() {
    auto reply = cmd(250, "EHLO localhost");
    if (reply) {
      ehlo_ = true;
      ext_ = ParseExtensions(reply->text);
      return Ok();
    }
    // Only a refusal falls back to HELO; a dead or silent server would not answer it either.
    if (!Is(reply.error(), kUnexpectedReply)) return Fail(reply.error());
    // After HELO there is neither STARTTLS nor AUTH: anyone in the path who turns EHLO away
    // would get the mail in clear text, sent without the credential it needs.
    if (!isLocalhost(host_)) {
      return Failf(
          "smtp: server refused EHLO ({}); without it there is no STARTTLS or AUTH, "
          "so nothing is sent to {}",
          reply.error().Message(), host_);
    }
    // This may be the second hello(), after STARTTLS, so the first one's results are reset: a
    // stale list would still offer extensions that HELO does not.
    ehlo_ = false;
    ext_.clear();
    auto helo = cmd(250, "HELO localhost");
    if (!helo) return Fail(helo.error());
    return Ok();
  }

  Status startTLS() {
    if (auto r = cmd(220, "STARTTLS"); !r) return Fail(r.error());
    conn_->SetDeadline(After(options_.reply_timeout));
    if (auto tls = conn_->StartTLS(host_); !tls) return tls;
    // Everything learnt before TLS is discarded, as the server may have been impersonated.
    return hello();
  }

  Status auth(const PlainAuth& a) {
    if (!conn_->IsTLS() && (options_.require_tls || !isLocalhost(host_))) {
      return Fail("smtp: unencrypted connection");
    }
    // Compared byte for byte with the host from the address, brackets already removed: for
    // "[::1]:25" the credential must be bound to "::1".
    if (a.host != host_) return Fail("smtp: wrong host name");
    // '\0' is added as a char, which appends one NUL byte; a "\0" literal would append nothing.
    std::string plain = a.identity + '\0' + a.username + '\0' + a.password;
    std::string encoded = Base64Encode(plain);
    platform::Wipe(plain);
    std::string line;  // built in place: no reallocation leaves a copy behind
    // 13 is the 11 characters of "AUTH PLAIN " plus CR LF. The line does not go through cmd(),
    // which would copy the credential into a temporary string that is not wiped.
    line.reserve(encoded.size() + 13);
    line.append("AUTH PLAIN ").append(encoded).append("\r\n");
    platform::Wipe(encoded);
    conn_->SetDeadline(After(options_.reply_timeout));
    auto w = conn_->Write(line);
    platform::Wipe(line);
    if (!w) return Fail(w.error());
    auto r = read(235);
    if (!r) {
      // A 334 would be a challenge PLAIN does not expect: cancel it.
      if (r.error().Message().starts_with("334")) (void)cmd(5, "*");
      return Fail(r.error());
    }
    return Ok();
  }

  void quit() {
    options_.reply_timeout = kQuitTimeout;
    (void)cmd(221, "QUIT");
  }

  const std::string& host() const { return host_; }
  bool has(std::string_view ext) const { return ext_.contains(std::string(ext)); }
  bool ehlo() const { return ehlo_; }
  Conn& conn() { return *conn_; }

 private:
  std::unique_ptr<Conn> conn_;
  std::string host_;
  SMTPOptions options_;
  bool ehlo_ = false;
  std::map<std::string, std::string> ext_;
};

// Addresses go verbatim into MAIL FROM and RCPT TO, where a line break would start another
// command. The explicit length 3 keeps the NUL in the search set.
Status validateLine(std::string_view s) {
  if (s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return Fail("an address must not contain a line break (CR or LF)");
  }
  return Ok();
}

Status transaction(Session& s, const PlainAuth& a, std::string_view from,
                   const std::vector<std::string>& to, const MessageBuilder& build,
                   const SMTPOptions& options) {
  if (auto h = s.hello(); !h) return h;
  if (s.has("STARTTLS") && !s.conn().IsTLS()) {
    if (auto t = s.startTLS(); !t) return t;
  }
  // A connection still plain here means that STARTTLS was not offered, or that hello() fell back
  // to HELO and cleared the extension list.
  if (options.require_tls && !s.conn().IsTLS()) {
    return Failf(
        "smtp: {} does not offer STARTTLS, but this account asks for TLS (tls = starttls), so "
        "nothing is sent in clear text",
        s.host());
  }
  // After the HELO fallback, which hello() allows only for local hosts, ehlo() is false and the
  // mail goes out without AUTH.
  if (s.ehlo() && !options.without_auth) {
    if (!s.has("AUTH")) return Fail("smtp: server doesn't support AUTH");
    if (auto r = s.auth(a); !r) return r;
  }
  std::string msg = build({.smtputf8 = s.has("SMTPUTF8"), .eightbitmime = s.has("8BITMIME")});
  std::string mail = fmt::format("MAIL FROM:<{}>", from);
  if (s.has("8BITMIME")) mail += " BODY=8BITMIME";
  if (s.has("SMTPUTF8")) mail += " SMTPUTF8";
  if (auto r = s.cmd(250, mail); !r) return Fail(r.error());
  for (const auto& rcpt : to) {
    // 25 instead of 250 also accepts 251, the reply of a server that will forward the mail.
    if (auto r = s.cmd(25, fmt::format("RCPT TO:<{}>", rcpt)); !r) return Fail(r.error());
  }
  if (auto r = s.cmd(354, "DATA"); !r) return Fail(r.error());
  if (auto w = s.conn().Write(EncodeData(msg)); !w) return w;
  if (auto r = s.read(250); !r) return Fail(r.error());
  return Ok();
}

}  // namespace

std::string SMTPReply::String() const { return fmt::format("{:03d} {}", code, text); }

Result<SMTPReply> ReadReply(Conn& conn, int expect) {
  SMTPReply reply;
  for (int i = 0; i < kMaxReplyLines; ++i) {
    auto line = conn.ReadLine(kMaxReplyLine);
    if (!line) return Fail(line.error());
    std::string text = std::move(*line);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    int code = 0;
    // `p` must reach the third character, so "25" and "2x0" fail. "-12" does parse, and the lower
    // bound of 100 refuses it.
    auto [p, ec] =
        std::from_chars(text.data(), text.data() + std::min<size_t>(3, text.size()), code);
    if (text.size() < 3 || ec != std::errc() || p != text.data() + 3 ||
        (text.size() > 3 && text[3] != ' ' && text[3] != '-') || code < 100 ||
        (reply.code != 0 && code != reply.code)) {
      return Failf("smtp: malformed reply {:?}", text);
    }
    reply.code = code;
    if (i > 0) reply.text += '\n';
    reply.text += text.size() > 4 ? text.substr(4) : "";
    // A space or nothing after the code marks the last line, '-' one that goes on: "250-a" and
    // "250 b" give code 250 and text "a\nb".
    if (text.size() == 3 || text[3] == ' ') {
      if (!matchesCode(reply.code, expect)) {
        // The message begins with the code, which auth() needs to spot a 334; the cause is what
        // hello() tests before it falls back to HELO.
        return Fail(Error::WithCause(reply.String(), Error(kUnexpectedReply)));
      }
      return reply;
    }
  }
  return Fail("smtp: reply too long");
}

std::map<std::string, std::string> ParseExtensions(std::string_view ehlo_text) {
  std::map<std::string, std::string> ext;
  // Starting at the first line break skips the server's greeting line, so a one-line reply gives
  // an empty map. "host\nauth PLAIN LOGIN" gives AUTH with "PLAIN LOGIN"; a repeated keyword keeps
  // its last value.
  size_t start = ehlo_text.find('\n');
  while (start != std::string_view::npos) {
    size_t end = ehlo_text.find('\n', start + 1);
    std::string_view line = ehlo_text.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    size_t sp = line.find(' ');
    std::string key(line.substr(0, sp));
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ext[key] = sp == std::string_view::npos ? "" : std::string(line.substr(sp + 1));
    start = end;
  }
  return ext;
}

Result<std::pair<std::string, uint16_t>> SplitHostPort(std::string_view addr) {
  // Splitting at the last colon gives host "::1" and port 25 for both "[::1]:25" and "::1:25".
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return Failf("address {}: missing port in address", addr);
  std::string_view host = addr.substr(0, colon);
  std::string_view port = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return Failf("address {}: missing host in address", addr);
  if (port.empty()) return Failf("address {}: missing port in address", addr);
  unsigned value = 0;
  auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535) {
    return Failf("address {}: invalid port", addr);
  }
  return std::pair{std::string(host), static_cast<uint16_t>(value)};
}

std::string EncodeData(std::string_view msg) {
  std::string out;
  out.reserve(msg.size() + msg.size() / 32 + 8);
  bool line_start = true;
  for (size_t i = 0; i < msg.size(); ++i) {
    char c = msg[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < msg.size() && msg[i + 1] == '\n') ++i;
      out += "\r\n";
      line_start = true;
      continue;
    }
    // ".a\nb" becomes "..a\r\nb\r\n.\r\n". Without the second dot, a line holding only "." would
    // end the message early.
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = false;
  }
  // The end mark needs a line of its own, so an unfinished last line is closed first; an empty
  // message gives just ".\r\n".
  if (!line_start) out += "\r\n";
  out += ".\r\n";
  return out;
}

Status SendMail(std::string_view addr, const PlainAuth& auth, std::string_view from,
                const std::vector<std::string>& to, std::string_view msg,
                const SMTPOptions& options) {
  return SendMail(
      addr, auth, from, to, [msg](const ServerFeatures&) { return std::string(msg); }, options);
}

Status SendMail(std::string_view addr, const PlainAuth& auth, std::string_view from,
                const std::vector<std::string>& to, const MessageBuilder& build,
                const SMTPOptions& options) {
  if (auto v = validateLine(from); !v) return v;
  for (const auto& rcpt : to) {
    if (auto v = validateLine(rcpt); !v) return v;
  }
  auto hp = SplitHostPort(addr);
  if (!hp) return Fail(hp.error());
  if (options.without_auth && !isLocalhost(hp->first)) {
    return Failf(
        "smtp: sending without authentication is only allowed to localhost, 127.0.0.1 or ::1, "
        "not {}",
        hp->first);
  }
  auto conn = Conn::Dial(hp->first, hp->second, After(options.connect_timeout));
  if (!conn) return Fail(conn.error());
  if (options.implicit_tls) {
    (*conn)->SetDeadline(After(options.reply_timeout));
    if (auto tls = (*conn)->StartTLS(hp->first); !tls) {
      return WrapF(tls.error(),
                   "{} (with implicit TLS; if the server expects STARTTLS, as on port 587, "
                   "set the secret's tls to starttls)",
                   tls.error().Message());
    }
  }
  Session session(std::move(*conn), hp->first, options);
  if (auto greeting = session.readGreeting(options.greeting_timeout); !greeting) {
    // Only silence on a plain connection gets the hint; other failures, such as a 554 greeting,
    // are passed on as they are.
    if (!options.implicit_tls && Is(greeting.error(), kTimeout)) {
      return WrapF(greeting.error(),
                   "smtp: no greeting from {} within {}s; a server that expects TLS from the "
                   "first byte (implicit TLS, usually port 465) stays silent: set the secret's "
                   "tls to implicit (secret set ... --tls implicit)",
                   addr, std::chrono::duration<double>(options.greeting_timeout).count());
    }
    return Fail(greeting.error());
  }
  auto result = transaction(session, auth, from, to, build, options);
  // After a failed TLS handshake the stream is unusable; anything else still says goodbye.
  if (result || !Is(result.error(), kTLS)) session.quit();
  // quit() reports nothing, so a failed QUIT does not turn an accepted mail into an error that
  // might make a caller send it again.
  return result;
}

}  // namespace torvane::net
