// The `email` command group: `email send` from options, with the default SMTP secret, or
// through the interactive composer of the e-mail library.
#include <fmt/core.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/commands.hpp"
#include "cmd/completers.hpp"
#include "cmd/output.hpp"
#include "cmd/secret_input.hpp"
#include "cmd/styles.hpp"
#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "email/composer.hpp"
#include "email/smtp.hpp"
#include "platform/fs.hpp"
#include "platform/password.hpp"
#include "secrets/init.hpp"
#include "secrets/manager.hpp"
#include "secrets/secret_types.hpp"
#include "ui/sanitize.hpp"

namespace torvane::cmd {

namespace {

// The tag "smtp-tova" is spelled out in this text, in the examples below, in the hint of
// runEmailSend and in the help of --secret, while the composer compares tags with
// secrets::kDefaultSMTPTag. A change of the tag has to be carried into these texts by hand.
constexpr const char* kEmailLong =
    "Send emails using SMTP credentials stored in secrets.\n\n"
    "Modes:\n"
    "  1. Command-line: Specify --secret and all email parameters\n"
    "  2. Interactive: Use --interactive to select secret and compose email\n"
    "  3. Auto: Uses secret tagged with \"smtp-tova\" if --secret not specified";

constexpr const char* kSendLong =
    "Send an email using SMTP credentials from a secret.\n\n"
    "Examples:\n"
    "  # Send with a named SMTP secret\n"
    "  torvane email send --secret work-smtp --to user@example.com --subject \"Hello\" "
    "--body \"Hi there\"\n\n"
    "  # Compose interactively\n"
    "  torvane email send --interactive\n\n"
    "  # Use the secret tagged \"smtp-tova\" (no --secret)\n"
    "  torvane email send --to user@example.com --subject \"Hello\" --body \"Hi there\"\n\n"
    "  # Send an HTML email\n"
    "  torvane email send --secret work-smtp --to user@example.com --subject \"News\" "
    "--body \"<h1>Hello</h1>\" --content-type text/html\n\n"
    "  # Read the body from a file\n"
    "  torvane email send --secret work-smtp --to user@example.com --subject \"Report\" "
    "--body-file report.txt\n\n"
    "  # Attach files, and see the message instead of sending it\n"
    "  torvane email send --secret work-smtp --to user@example.com --subject \"Invoice\" "
    "--body - --attach invoice.pdf --attach notes.txt --dry-run < letter.txt";

const ui::Style& boldStyle() {
  static const ui::Style s = ui::Style().Bold();
  return s;
}

std::string join(const std::vector<std::string>& items) { return strings::Join(items, ", "); }

// The account of an SMTP secret; reading it counts as an access of the secret.
Result<email::SMTPAccount> smtpAccount(secrets::Manager& manager, const std::string& name) {
  auto secret = manager.Get(name);
  if (!secret) return Wrap(secret.error(), "failed to get SMTP secret");
  if (secret->Type != secrets::smtp::kType) {
    return Failf("secret '{}' is not an SMTP secret (type: {})", name, secret->Type);
  }
  auto field = [&](std::string_view key) {
    auto it = secret->Data.find(std::string(key));
    return it == secret->Data.end() ? std::string() : it->second;
  };
  namespace smtp = secrets::smtp;
  email::SMTPAccount account{field(smtp::kHost), field(smtp::kPort),
                             field(smtp::kUser), field(smtp::kPassword),
                             field(smtp::kTls),  field(secrets::kAuthKey) == secrets::kAuthNone};
  secrets::WipeData(secret->Data);
  return account;
}

// The sender for `secret_name`. The header values are checked before the secret is read,
// so that a refused message records no access.
Result<email::SMTPSender> senderFor(secrets::Manager& manager, const std::string& secret_name,
                                    const email::EmailMessage& message) {
  if (auto st = email::CheckHeaderValues(message); !st) return Fail(st.error());
  auto account = smtpAccount(manager, secret_name);
  if (!account) return Fail(account.error());
  return email::NewSMTPSender(std::move(*account));
}

Status sendMessage(secrets::Manager& manager, const std::string& secret_name,
                   const email::EmailMessage& message, const email::ProgressSink& progress) {
  // Sending and the dry run both get their sender from senderFor, so a dry run meets the same
  // refusals for bad header values, an unknown secret or one of the wrong type.
  auto sender = senderFor(manager, secret_name, message);
  if (!sender) return Fail(sender.error());
  // The sink has to be in place before Send starts; it is empty unless --verbose was given.
  sender->SetProgress(progress);
  return sender->Send(message);
}

// --dry-run: the envelope, then the message with the line ends of the terminal.
Status showMessage(std::FILE* out, secrets::Manager& manager, const std::string& secret_name,
                   const email::EmailMessage& message) {
  // Composing is done by the sender, which needs the account, so a dry run also reads the secret
  // and counts as an access of it.
  auto sender = senderFor(manager, secret_name, message);
  if (!sender) return Fail(sender.error());
  auto preview = sender->Compose(message);
  if (!preview) return Fail(preview.error());
  std::string text;
  for (size_t i = 0; i < preview->text.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped. One standing alone stays in
    // the text and goes through SanitizeForTerminal with the rest.
    if (preview->text[i] == '\r' && i + 1 < preview->text.size() && preview->text[i + 1] == '\n') {
      continue;
    }
    text += preview->text[i];
  }
  // Ends the last line, so that the note below is always set off by one blank line.
  if (!text.ends_with('\n')) text += '\n';
  print(out, fmt::format("Envelope sender: {}\nEnvelope recipients: {}\n\n{}",
                         ui::SanitizeForTerminal(preview->envelope.from),
                         ui::SanitizeForTerminal(join(preview->envelope.to)),
                         ui::SanitizeForTerminal(text, ui::Layout::Keep)));
  print(out, fmt::format("\n{}\n", infoStyle().Render("ℹ Dry run: nothing was sent")));
  return Ok();
}

Status sendAndReport(std::FILE* out, secrets::Manager& manager, const std::string& secret_name,
                     const email::EmailMessage& message, bool verbose) {
  print(out, fmt::format("{}\n", infoStyle().Render("📧 Sending email...")));
  email::ProgressSink progress;
  // Captures the stream pointer by value, so the sink does not depend on this function's
  // parameters.
  if (verbose) progress = [out](std::string_view text) { print(out, text); };
  if (auto st = sendMessage(manager, secret_name, message, progress); !st) {
    return Wrap(st.error(), "failed to send email");
  }
  print(out, fmt::format("{} Email sent successfully!\n", successStyle().Render("✓")));
  return Ok();
}

Status sendInteractive(std::FILE* out, secrets::Manager& manager) {
  std::vector<secrets::Secret> list = manager.GetByType(secrets::smtp::kType);
  if (list.empty()) return Fail("no SMTP secrets found. Create one with 'torvane secret set'");
  std::vector<email::ComposerAccount> accounts;
  accounts.reserve(list.size());
  for (auto& s : list) accounts.push_back({std::move(s.Name), std::move(s.Metadata.Tags)});
  email::ComposerOptions options{std::string(secrets::kDefaultSMTPTag),
                                 boldStyle(),
                                 infoStyle(),
                                 // The editor, like a plugin, is not given the master password.
                                 {secrets::kMasterPasswordEnv}};
  auto composed = email::Compose(out, accounts, options);
  if (!composed) return Fail(composed.error());
  if (!*composed) return Ok();
  return sendAndReport(out, manager, (*composed)->account, (*composed)->message, false);
}

// The configuration summary of --verbose; never shows the password or the Bcc list.
void printSummary(std::FILE* out, secrets::Manager& manager, const std::string& secret_name,
                  const email::EmailMessage& msg) {
  auto secret = manager.Get(secret_name);
  auto field = [&](std::string_view key) -> std::string {
    if (!secret) return "";
    auto it = secret->Data.find(std::string(key));
    return it == secret->Data.end() ? "" : it->second;
  };
  print(out, fmt::format("{}\n", infoStyle().Render("📋 SMTP Configuration:")));
  print(out, fmt::format("  Host: {}\n  Port: {}\n  User: {}\n", field(secrets::smtp::kHost),
                         field(secrets::smtp::kPort), field(secrets::smtp::kUser)));
  print(out, fmt::format("  To: {}\n", join(msg.To)));
  if (!msg.Cc.empty()) print(out, fmt::format("  Cc: {}\n", join(msg.Cc)));
  print(out, fmt::format("  Subject: {}\n\n", msg.Subject));
  if (secret) secrets::WipeData(secret->Data);
}

// What the files of one message may come to in all. Base64 adds a third on the wire, which
// keeps the message within what common mail servers accept.
constexpr size_t kAttachmentLimit = 25u << 20;

// The files of --attach, read whole, before anything is sent.
Status readAttachments(const std::vector<std::string>& paths, email::EmailMessage* msg) {
  size_t total = 0;
  for (const auto& path : paths) {
    auto data = platform::ReadFileAtMost(path, kAttachmentLimit - total);
    if (!data && Is(data.error(), platform::kTooLarge)) {
      return Failf("attachments may come to {} MiB in all; with {} they come to more",
                   kAttachmentLimit >> 20, path);
    }
    if (!data) return Wrap(data.error(), fmt::format("failed to read attachment {}", path));
    total += data->size();
    std::string name = platform::BaseName(path);
    std::string type = email::ContentTypeFor(name);
    msg->Attachments.push_back({std::move(name), std::move(type), std::move(*data)});
  }
  return Ok();
}

Status runEmailSend(cli::Command& cmd, const cli::Args&) {
  bool interactive = cmd.GetBool("interactive");
  if (interactive) {
    if (auto st = refusePasswordStdin(cmd, "--interactive, whose answers come from there"); !st) {
      return st;
    }
  }
  bool body_stdin = !interactive && cmd.GetString("body") == "-";
  if (body_stdin) {
    if (auto st = refusePasswordStdin(cmd, "--body -, which reads the body from there"); !st) {
      return st;
    }
  }
  auto manager = openSecretStore(cmd);
  if (!manager) return Fail(manager.error());
  std::FILE* out = cmd.Out();
  if (interactive) return sendInteractive(out, *manager);

  email::EmailMessage msg;
  std::string secret_name = cmd.GetString("secret");
  if (secret_name.empty()) {
    auto found = manager->FindDefaultSMTP();
    if (!found) {
      auto err = WrapF(found.error(), "no SMTP secret specified and no default found: {}",
                       found.error().Message());
      return Fail(err.error().WithHint("Tag a secret with 'smtp-tova' or use --secret flag"));
    }
    secret_name = found->Name;
    print(out, fmt::format("{}\n", infoStyle().Render(fmt::format("ℹ Using default SMTP secret: {}",
                                                                  secret_name))));
  }
  msg.To = cmd.GetStringSlice("to");
  if (msg.To.empty()) return Fail("at least one recipient (--to) is required");
  msg.Subject = cmd.GetString("subject");
  if (msg.Subject.empty()) return Fail("subject (--subject) is required");
  msg.Body = cmd.GetString("body");
  if (body_stdin) {
    auto data = platform::ReadAllInput();
    if (!data) return Wrap(data.error(), "failed to read the body from standard input");
    msg.Body = std::move(*data);
  }
  if (std::string path = cmd.GetString("body-file"); !path.empty()) {
    auto data = platform::ReadFile(path);
    if (!data) return Wrap(data.error(), "failed to read body file");
    msg.Body = std::move(*data);
  }
  if (msg.Body.empty()) return Fail("body (--body or --body-file) is required");
  msg.Cc = cmd.GetStringSlice("cc");
  msg.Bcc = cmd.GetStringSlice("bcc");
  msg.ContentType = cmd.GetString("content-type");
  if (auto st = readAttachments(cmd.GetStringSlice("attach"), &msg); !st) return st;
  msg.From = cmd.GetString("from");
  msg.ReplyTo = cmd.GetString("reply-to");
  if (cmd.GetBool("dry-run")) return showMessage(out, *manager, secret_name, msg);

  bool verbose = cmd.GetBool("verbose");
  if (verbose) printSummary(out, *manager, secret_name, msg);
  return sendAndReport(out, *manager, secret_name, msg, verbose);
}

}  // namespace

std::unique_ptr<cli::Command> NewEmailCommand() {
  auto c = std::make_unique<cli::Command>("email");
  c->short_text = "Send emails using SMTP secrets";
  c->long_text = kEmailLong;

  auto send = std::make_unique<cli::Command>("send");
  send->short_text = "Send an email";
  send->long_text = kSendLong;
  send->run = runEmailSend;
  auto& f = send->Flags();
  f.String("secret", "", "", "SMTP secret name (defaults to secret tagged 'smtp-tova')");
  f.StringSlice("to", "", {}, "Recipient email addresses (comma-separated)");
  f.StringSlice("cc", "", {}, "Cc email addresses (comma-separated)");
  f.StringSlice("bcc", "", {}, "Bcc email addresses (comma-separated)");
  f.String("subject", "", "", "Email subject");
  f.String("body", "", "", "Email body (\"-\" reads it from standard input)");
  f.String("body-file", "", "", "Read body from file");
  f.String("content-type", "", "text/plain", "Content type (text/plain or text/html)");
  f.StringArray("attach", "",
                "Attach a file (repeatable; each value is one path, commas included)");
  f.String("from", "", "", "Sender address (defaults to the SMTP login)");
  f.String("reply-to", "", "", "Address that replies go to");
  f.Bool("dry-run", "", false, "Print the message and its recipients instead of sending it");
  f.Bool("interactive", "i", false, "Interactive mode");
  f.Bool("verbose", "v", false, "Verbose output (show SMTP communication)");
  f.Bool(std::string(kPasswordStdinFlag), "", false, kPasswordStdinHelp);
  send->flag_value_completers["secret"] = completeSecretNamesAnywhere;
  c->Add(std::move(send));
  return c;
}

}  // namespace torvane::cmd
