/*
 * Checks a message and an account, then either renders the message for display or hands it to
 * net::SendMail. Both paths start in envelope(), which refuses bad header values and incomplete
 * accounts and joins To, Cc and Bcc into one recipient list, so a preview fails on the same input
 * as a send. A send builds its text in a callback, because the encoding depends on features the
 * server announces only after connecting. The password stays in the sender until the destructor
 * wipes it.
 */
#include "email/smtp.hpp"

#include <fmt/format.h>

#include <span>

#include "core/error_format.hpp"
#include "platform/secret_memory.hpp"

namespace torvane::email {

namespace {

// A list as "[a b c]".
std::string listText(const std::vector<std::string>& items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

// An address goes on an SMTP command line, where CR, LF or NUL would end the command.
Status checkAddress(std::string_view what, const std::string& address) {
  // The explicit length 3 keeps the NUL in the search set; a view made from the bare literal would
  // end before it and find CR and LF only.
  if (address.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) return Ok();
  return Failf("the {} {:?} must not contain CR or LF (it would start another SMTP command)", what,
               address);
}

}  // namespace

Status CheckHeaderValues(const EmailMessage& message) {
  for (const auto* list : {&message.To, &message.Cc, &message.Bcc}) {
    for (const auto& address : *list) {
      if (auto st = checkAddress("recipient address", address); !st) return st;
    }
  }
  // The order matters: the comma check below skips the first two entries, so the sender and
  // reply-to addresses must stay last.
  struct Field {
    const char* name;
    const std::string& value;
  } const fields[] = {{"subject", message.Subject},
                      {"content type", message.ContentType},
                      {"sender address (--from)", message.From},
                      {"reply-to address", message.ReplyTo}};
  for (const auto& f : fields) {
    if (f.value.find_first_of("\r\n") != std::string::npos) {
      return Failf("the {} must not contain CR or LF (it would start another header line)", f.name);
    }
  }
  // One address each: a list would make the header disagree with the envelope.
  for (const auto& f : std::span(fields).subspan(2)) {
    if (f.value.find(',') != std::string::npos) {
      return Failf("the {} must be one address, not a list: {}", f.name, f.value);
    }
  }
  return Ok();
}

bool UsesImplicitTLS(const SMTPAccount& account) {
  // A named mode beats the port: "starttls" on 465 gives false, while an empty mode gives true on
  // "465" and false on "587".
  return account.tls == "implicit" || (account.tls.empty() && account.port == "465");
}

SMTPSender NewSMTPSender(SMTPAccount account) { return SMTPSender(std::move(account)); }

SMTPSender::~SMTPSender() { platform::Wipe(account_.password); }

Result<Envelope> SMTPSender::envelope(const EmailMessage& message) const {
  if (auto st = CheckHeaderValues(message); !st) return Fail(st.error());
  const SMTPAccount& a = account_;
  // no_password lifts only the password rule; host and user are required even for a relay without
  // login.
  if (a.host.empty() || a.user.empty() || (a.password.empty() && !a.no_password)) {
    return Fail("SMTP secret is incomplete (missing host, user, or password)");
  }
  if (!a.tls.empty() && a.tls != "starttls" && a.tls != "implicit") {
    return Failf("SMTP secret has an unknown tls mode {:?} (starttls or implicit)", a.tls);
  }
  Envelope e;
  e.from = message.From.empty() ? a.user : message.From;
  // Still needed after CheckHeaderValues: the login may have taken the place of From, and a NUL in
  // From passes the header check.
  if (auto st = checkAddress("sender address", e.from); !st) return Fail(st.error());
  e.to = message.To;
  e.to.insert(e.to.end(), message.Cc.begin(), message.Cc.end());
  e.to.insert(e.to.end(), message.Bcc.begin(), message.Bcc.end());
  if (e.to.empty()) return Fail("no recipients specified");
  return e;
}

Result<Preview> SMTPSender::Compose(const EmailMessage& message) const {
  auto e = envelope(message);
  if (!e) return Fail(e.error());
  // What every server takes: 7-bit headers and body.
  std::string text = buildMessage(e->from, message, NewMessageParams(e->from, message));
  return Preview{std::move(*e), std::move(text)};
}

Status SMTPSender::Send(const EmailMessage& message) {
  auto e = envelope(message);
  if (!e) return Fail(e.error());
  const SMTPAccount& a = account_;
  MessageParams params = NewMessageParams(e->from, message);
  net::PlainAuth auth{"", a.user, a.password, a.host};
  std::string addr = fmt::format("{}:{}", a.host, a.port);

  report(fmt::format("\n[SMTP] Connecting to {}...\n", addr));
  if (a.no_password) {
    report("[SMTP] Sending without authentication (local relay)...\n");
  } else {
    report(fmt::format("[SMTP] Authenticating as {}...\n", a.user));
  }
  report(fmt::format("[SMTP] Recipients: {}\n", listText(e->to)));
  auto build = [&](const net::ServerFeatures& features) {
    params.smtputf8 = features.smtputf8;
    params.eightbitmime = features.eightbitmime;
    std::string text = buildMessage(e->from, message, params);
    report(fmt::format("[SMTP] Message size: {} bytes\n\n", text.size()));
    return text;
  };
  // A copy, so the settings made for this send do not stay in options_; values given through
  // SetOptions for these three fields are overwritten.
  net::SMTPOptions options = options_;
  options.implicit_tls = UsesImplicitTLS(a);
  // An account that names its TLS mode never falls back to clear text, not even on this machine.
  options.require_tls = !a.tls.empty() || options.implicit_tls;
  options.without_auth = a.no_password;
  auto sent = net::SendMail(addr, auth, e->from, e->to, build, options);
  // Done before the result is looked at, so a failed send wipes this copy too; account_ keeps its
  // own for the next Send.
  platform::Wipe(auth.password);
  if (!sent) {
    report(fmt::format("[SMTP] ERROR: {}\n", sent.error().Message()));
    return Wrap(sent.error(), "failed to send email");
  }
  report("[SMTP] ✓ Email sent successfully\n\n");
  return Ok();
}

}  // namespace torvane::email
