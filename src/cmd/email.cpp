// The `email` command group: `email send` from options, with the default SMTP secret, or
// through the interactive composer.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "cmd/secret_input.hpp"
#include "cmd/styles.hpp"
#include "email/smtp.hpp"
#include "platform/fs.hpp"
#include "platform/terminal.hpp"
#include "secrets/manager.hpp"

namespace torvane::cmd {

namespace {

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
    "--body-file report.txt";

const ui::Style& boldStyle() {
  static const ui::Style s = ui::Style().Bold();
  return s;
}

std::string join(const std::vector<std::string>& items) {
  return fmt::format("{}", fmt::join(items, ", "));
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// One buffered reader over standard input for every answer of the composer, so lines
// typed ahead or piped in are taken in order.
class LineReader {
 public:
  // The next line with its line feed, or what is left at the end of input ("" at the end).
  std::string ReadRaw() {
    for (;;) {
      size_t nl = buf_.find('\n', pos_);
      if (nl != std::string::npos) return take(nl + 1);
      if (eof_) return take(buf_.size());
      fill();
    }
  }
  // An answer: the next line with surrounding white space removed.
  std::string Answer() { return trimSpace(ReadRaw()); }

 private:
  std::string take(size_t end) {
    std::string line = buf_.substr(pos_, end - pos_);
    pos_ = end;
    return line;
  }
  void fill() {
    buf_.erase(0, pos_);
    pos_ = 0;
    char chunk[4096];
    auto n = platform::ReadSome(0, chunk, sizeof chunk);
    if (n && *n > 0) {
      buf_.append(chunk, *n);
      return;
    }
    eof_ = true;  // end of input and read errors alike end the answer
  }
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

// A decimal integer at the start of `s` (optional sign); 0 when there is none.
long long leadingInt(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (v < LLONG_MAX / 10) v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

std::vector<std::string> splitTrimmed(std::string_view s) {
  std::vector<std::string> parts;
  for (;;) {
    size_t comma = s.find(',');
    parts.push_back(trimSpace(s.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    s.remove_prefix(comma + 1);
  }
}

std::string prompt(std::FILE* out, LineReader& in, std::string_view text) {
  print(out, text);
  return in.Answer();
}

Status sendAndReport(std::FILE* out, secrets::Manager& manager, const email::EmailMessage& message,
                     bool verbose) {
  auto sender = email::NewSMTPSender(manager);
  sender.SetVerbose(verbose);
  print(out, fmt::format("{}\n", infoStyle().Render("📧 Sending email...")));
  if (auto st = sender.Send(message); !st) return Wrap(st.error(), "failed to send email");
  print(out, fmt::format("{} Email sent successfully!\n", successStyle().Render("✓")));
  return Ok();
}

Status sendInteractive(std::FILE* out, secrets::Manager& manager) {
  std::vector<secrets::Secret> list = manager.GetByType("smtp");
  if (list.empty()) return Fail("no SMTP secrets found. Create one with 'torvane secret set'");
  LineReader in;
  print(out, fmt::format("\n{}\n\n", boldStyle().Render("📧 Interactive Email Composer")));
  print(out, fmt::format("{}\n", boldStyle().Render("Available SMTP Secrets:")));
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& tags = list[i].Metadata.Tags;
    print(out, fmt::format("  {}) {}{}\n", i + 1, list[i].Name,
                           tags.empty() ? "" : fmt::format(" [{}]", join(tags))));
  }
  std::string choice = prompt(out, in, "\nSelect secret [1]: ");
  long long index = choice.empty() ? 1 : leadingInt(choice);
  if (index < 1 || index > static_cast<long long>(list.size())) return Fail("invalid selection");
  const std::string name = list[static_cast<size_t>(index - 1)].Name;
  print(out, fmt::format("{}\n\n", infoStyle().Render(fmt::format("✓ Using: {}", name))));

  email::EmailMessage msg;
  msg.SecretName = name;
  std::string to = prompt(out, in, "To (comma-separated): ");
  if (to.empty()) return Fail("at least one recipient is required");
  msg.To = splitTrimmed(to);
  std::string cc = prompt(out, in, "Cc (optional, comma-separated): ");
  if (!cc.empty()) msg.Cc = splitTrimmed(cc);
  msg.Subject = prompt(out, in, "Subject: ");
  if (msg.Subject.empty()) return Fail("subject is required");

  print(out, "Body (end with empty line):\n");
  std::vector<std::string> lines;
  for (;;) {
    std::string line = in.ReadRaw();
    if (line.ends_with('\n')) line.pop_back();
    if (line.ends_with('\r')) line.pop_back();
    if (line.empty()) break;  // an empty line, or the end of input
    lines.push_back(std::move(line));
  }
  msg.Body = fmt::format("{}", fmt::join(lines, "\n"));
  if (msg.Body.empty()) return Fail("body cannot be empty");
  msg.ContentType = prompt(out, in, "Content type [text/plain]: ");
  if (msg.ContentType.empty()) msg.ContentType = "text/plain";

  print(out, fmt::format("\n{}\n", boldStyle().Render("📋 Review:")));
  print(out, fmt::format("  Secret: {}\n  To: {}\n", name, join(msg.To)));
  if (!msg.Cc.empty()) print(out, fmt::format("  Cc: {}\n", join(msg.Cc)));
  print(out,
        fmt::format("  Subject: {}\n  Body length: {} chars\n\n", msg.Subject, msg.Body.size()));
  std::string confirm = prompt(out, in, "Send email? [y/N]: ");
  for (char& c : confirm) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (confirm != "y" && confirm != "yes") {
    print(out, "Cancelled\n");
    return Ok();
  }
  return sendAndReport(out, manager, msg, false);
}

// The configuration summary of --verbose; never shows the password or the Bcc list.
void printSummary(std::FILE* out, secrets::Manager& manager, const email::EmailMessage& msg) {
  auto secret = manager.Get(msg.SecretName);
  auto field = [&](const char* key) -> std::string {
    if (!secret) return "";
    auto it = secret->Data.find(key);
    return it == secret->Data.end() ? "" : it->second;
  };
  print(out, fmt::format("{}\n", infoStyle().Render("📋 SMTP Configuration:")));
  print(out, fmt::format("  Host: {}\n  Port: {}\n  User: {}\n", field("host"), field("port"),
                         field("user")));
  print(out, fmt::format("  To: {}\n", join(msg.To)));
  if (!msg.Cc.empty()) print(out, fmt::format("  Cc: {}\n", join(msg.Cc)));
  print(out, fmt::format("  Subject: {}\n\n", msg.Subject));
  if (secret) secrets::WipeData(secret->Data);
}

Status runEmailSend(cli::Command& cmd, const cli::Args&) {
  bool interactive = cmd.GetBool("interactive");
  if (interactive) {
    if (auto st = refusePasswordStdin(cmd, "--interactive, whose answers come from there"); !st) {
      return st;
    }
  }
  auto manager = openSecretStore(cmd);
  if (!manager) return Fail(manager.error());
  std::FILE* out = cmd.Out();
  if (interactive) return sendInteractive(out, *manager);

  email::EmailMessage msg;
  msg.SecretName = cmd.GetString("secret");
  if (msg.SecretName.empty()) {
    auto found = manager->FindDefaultSMTP();
    if (!found) {
      return WrapF(found.error(),
                   "no SMTP secret specified and no default found: {}\nHint: Tag a secret "
                   "with 'smtp-tova' or use --secret flag",
                   found.error().Message());
    }
    msg.SecretName = found->Name;
    print(out, fmt::format("{}\n", infoStyle().Render(fmt::format("ℹ Using default SMTP secret: {}",
                                                                  msg.SecretName))));
  }
  msg.To = cmd.GetStringSlice("to");
  if (msg.To.empty()) return Fail("at least one recipient (--to) is required");
  msg.Subject = cmd.GetString("subject");
  if (msg.Subject.empty()) return Fail("subject (--subject) is required");
  msg.Body = cmd.GetString("body");
  if (std::string path = cmd.GetString("body-file"); !path.empty()) {
    auto data = platform::ReadFile(path);
    if (!data) return Wrap(data.error(), "failed to read body file");
    msg.Body = std::move(*data);
  }
  if (msg.Body.empty()) return Fail("body (--body or --body-file) is required");
  msg.Cc = cmd.GetStringSlice("cc");
  msg.Bcc = cmd.GetStringSlice("bcc");
  msg.ContentType = cmd.GetString("content-type");

  bool verbose = cmd.GetBool("verbose");
  if (verbose) printSummary(out, *manager, msg);
  return sendAndReport(out, *manager, msg, verbose);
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
  f.String("body", "", "", "Email body");
  f.String("body-file", "", "", "Read body from file");
  f.String("content-type", "", "text/plain", "Content type (text/plain or text/html)");
  f.Bool("interactive", "i", false, "Interactive mode");
  f.Bool("verbose", "v", false, "Verbose output (show SMTP communication)");
  f.Bool(std::string(kPasswordStdinFlag), "", false, kPasswordStdinHelp);
  c->Add(std::move(send));
  return c;
}

}  // namespace torvane::cmd
