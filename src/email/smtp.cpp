#include "email/smtp.hpp"

#include <cstdio>

#include "platform/secret_memory.hpp"

namespace torvane::email {

namespace {

std::string dataOr(const secrets::Secret& secret, const std::string& key) {
  auto it = secret.Data.find(key);
  return it == secret.Data.end() ? std::string() : it->second;
}

// A list as "[a b c]".
std::string listText(const std::vector<std::string>& items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

// A CR or LF in a header value would end the header line and start another one of the
// caller's choosing (a Bcc, say).
Status checkHeaderValues(const EmailMessage& message) {
  struct Field {
    const char* name;
    const std::string& value;
  } const fields[] = {{"subject", message.Subject}, {"content type", message.ContentType}};
  for (const auto& f : fields) {
    if (f.value.find_first_of("\r\n") != std::string::npos) {
      return Failf("the {} must not contain CR or LF (it would start another header line)", f.name);
    }
  }
  return Ok();
}

}  // namespace

SMTPSender NewSMTPSender(secrets::Manager& manager) { return SMTPSender(manager); }

std::string joinEmails(const std::vector<std::string>& emails) {
  return fmt::format("{}", fmt::join(emails, ", "));
}

std::string buildMessage(std::string_view from, const EmailMessage& message) {
  std::string out = fmt::format("From: {}\r\n", from);
  if (!message.To.empty()) out += fmt::format("To: {}\r\n", joinEmails(message.To));
  if (!message.Cc.empty()) out += fmt::format("Cc: {}\r\n", joinEmails(message.Cc));
  out += fmt::format("Subject: {}\r\n", message.Subject);
  out += fmt::format("Content-Type: {}; charset=UTF-8\r\n",
                     message.ContentType.empty() ? "text/plain" : message.ContentType);
  out += "MIME-Version: 1.0\r\n\r\n";
  out += message.Body;
  return out;
}

Status SMTPSender::Send(const EmailMessage& message) {
  if (auto st = checkHeaderValues(message); !st) return st;
  auto secret = manager_.Get(message.SecretName);
  if (!secret) return Wrap(secret.error(), "failed to get SMTP secret");
  if (secret->Type != "smtp") {
    return Failf("secret '{}' is not an SMTP secret (type: {})", message.SecretName, secret->Type);
  }
  std::string host = dataOr(*secret, "host");
  std::string port = dataOr(*secret, "port");
  std::string user = dataOr(*secret, "user");
  std::string password = dataOr(*secret, "password");
  if (host.empty() || user.empty() || password.empty()) {
    secrets::WipeData(secret->Data);
    return Fail("SMTP secret is incomplete (missing host, user, or password)");
  }
  std::string text = buildMessage(user, message);
  net::PlainAuth auth{"", user, password, host};
  std::string addr = fmt::format("{}:{}", host, port);
  std::vector<std::string> recipients = message.To;
  recipients.insert(recipients.end(), message.Cc.begin(), message.Cc.end());
  recipients.insert(recipients.end(), message.Bcc.begin(), message.Bcc.end());
  if (recipients.empty()) return Fail("no recipients specified");

  if (verbose_) {
    fmt::print("\n[SMTP] Connecting to {}...\n", addr);
    fmt::print("[SMTP] Authenticating as {}...\n", user);
    fmt::print("[SMTP] Recipients: {}\n", listText(recipients));
    fmt::print("[SMTP] Message size: {} bytes\n\n", text.size());
    std::fflush(stdout);
  }
  auto sent = net::SendMail(addr, auth, user, recipients, text, options_);
  platform::Wipe(password);
  platform::Wipe(auth.password);
  secrets::WipeData(secret->Data);
  if (!sent) {
    if (verbose_) fmt::print("[SMTP] ERROR: {}\n", sent.error().Message());
    return Wrap(sent.error(), "failed to send email");
  }
  if (verbose_) fmt::print("[SMTP] ✓ Email sent successfully\n\n");
  return Ok();
}

}  // namespace torvane::email
