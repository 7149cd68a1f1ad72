#include "email/composer.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <climits>
#include <string_view>

#include "core/strings.hpp"
#include "platform/editor.hpp"
#include "platform/fs.hpp"
#include "platform/std_stream.hpp"
#include "platform/terminal.hpp"
#include "ui/sanitize.hpp"
#include "ui/tui/line_editor.hpp"

namespace torvane::email {

namespace {

void print(std::FILE* out, std::string_view text) { (void)platform::WriteStream(out, text); }

std::string join(const std::vector<std::string>& items) { return strings::Join(items, ", "); }

std::string trimSpace(std::string_view s) { return std::string(strings::Trim(s)); }

// One buffered reader over the input for every answer of the composer, so lines typed ahead
// or piped in are taken in order.
class LineReader {
 public:
  explicit LineReader(const ComposerInput& in) : in_(in) {}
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
    auto n = in_(chunk, sizeof chunk);
    if (n && *n > 0) {
      buf_.append(chunk, *n);
      return;
    }
    eof_ = true;  // end of input and read errors alike end the answer
  }
  const ComposerInput& in_;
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
  auto parts = strings::Split(s, ',');
  for (auto& part : parts) part = trimSpace(part);
  return parts;
}

// Where the composer's answers come from: on a terminal each answer is edited in place
// (arrows, home/end, backspace, delete, Ctrl-U, Ctrl-W); piped answers are read line by line.
class Answers {
 public:
  Answers(const ComposerInput& in, std::FILE* out, bool terminal)
      : out_(out), terminal_(terminal), in_(in), editor_(platform::kStdin, platform::kStdout) {}

  bool Terminal() const { return terminal_; }
  LineReader& Reader() { return in_; }

  // The answer to `text`, with surrounding white space removed. An unseen question has no
  // meaningful answer, so a failed write ends the dialogue.
  Result<std::string> Ask(std::string_view text) {
    if (!terminal_) {
      if (auto st = platform::WriteStreamOr(out_, text, "prompt"); !st) return Fail(st.error());
      return in_.Answer();
    }
    auto line = editor_.ReadLine(out_, text);
    if (!line) return Fail(line.error());
    return trimSpace(line->value_or(""));
  }

 private:
  std::FILE* out_;
  bool terminal_;
  LineReader in_;
  ui::tui::TerminalLineInput editor_;
};

// A body line without its line end; none at the end of input.
std::optional<std::string> bodyLine(LineReader& in) {
  std::string line = in.ReadRaw();
  if (line.empty()) return std::nullopt;
  if (line.ends_with('\n')) line.pop_back();
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

// The body. Piped: lines up to the first empty one, as scripts expect. On a terminal: the
// user's editor when one is set, else lines up to one holding only ".", so that paragraphs are
// possible.
Result<std::string> readBody(std::FILE* out, Answers& answers, const ComposerOptions& options) {
  std::vector<std::string> lines;
  if (!answers.Terminal()) {
    print(out, "Body (end with empty line):\n");
    while (auto line = bodyLine(answers.Reader())) {
      if (line->empty()) break;
      lines.push_back(std::move(*line));
    }
    return strings::Join(lines, "\n");
  }
  if (auto editor = platform::EditorCommand()) {
    print(out, fmt::format("Body: opening {}...\n", ui::SanitizeForTerminal(*editor)));
    auto text = platform::EditInEditor(*editor, "", options.editor_hidden_env);
    if (!text) return Wrap(text.error(), "failed to edit the body");
    // Editors end the last line; the body does not.
    while (text->ends_with('\n') || text->ends_with('\r')) text->pop_back();
    return std::move(*text);
  }
  print(out, "Body (end with a line holding only \".\", or with Ctrl-D):\n");
  while (auto line = bodyLine(answers.Reader())) {
    if (*line == ".") break;
    lines.push_back(std::move(*line));
  }
  return strings::Join(lines, "\n");
}

// Lists the accounts and asks for one; the first with the default tag is offered.
Result<std::string> askAccount(std::FILE* out, Answers& answers,
                               const std::vector<ComposerAccount>& accounts,
                               const ComposerOptions& options) {
  print(out, fmt::format("{}\n", options.heading_style.Render("Available SMTP Secrets:")));
  long long offered = 0;
  for (size_t i = 0; i < accounts.size(); ++i) {
    const auto& tags = accounts[i].tags;
    if (offered == 0 && std::ranges::find(tags, options.default_tag) != tags.end()) {
      offered = static_cast<long long>(i) + 1;
    }
    print(out, fmt::format("  {}) {}{}\n", i + 1, accounts[i].name,
                           tags.empty() ? "" : fmt::format(" [{}]", join(tags))));
  }
  if (offered == 0) offered = 1;
  auto choice = answers.Ask(fmt::format("\nSelect secret [{}]: ", offered));
  if (!choice) return Fail(choice.error());
  long long index = choice->empty() ? offered : leadingInt(*choice);
  if (index < 1 || index > static_cast<long long>(accounts.size())) {
    return Fail("invalid selection");
  }
  std::string name = accounts[static_cast<size_t>(index - 1)].name;
  print(out, fmt::format("{}\n\n", options.info_style.Render(fmt::format("✓ Using: {}", name))));
  return name;
}

// The recipients, each list comma-separated.
Status askRecipients(Answers& answers, EmailMessage& msg) {
  auto to = answers.Ask("To (comma-separated): ");
  if (!to) return Fail(to.error());
  if (to->empty()) return Fail("at least one recipient is required");
  msg.To = splitTrimmed(*to);
  auto cc = answers.Ask("Cc (optional, comma-separated): ");
  if (!cc) return Fail(cc.error());
  if (!cc->empty()) msg.Cc = splitTrimmed(*cc);
  // Piped scripts were written for the prompts without Bcc; only a person is asked.
  if (answers.Terminal()) {
    auto bcc = answers.Ask("Bcc (optional, comma-separated): ");
    if (!bcc) return Fail(bcc.error());
    if (!bcc->empty()) msg.Bcc = splitTrimmed(*bcc);
  }
  return Ok();
}

// Subject, body and content type.
Status askContent(std::FILE* out, Answers& answers, const ComposerOptions& options,
                  EmailMessage& msg) {
  auto subject = answers.Ask("Subject: ");
  if (!subject) return Fail(subject.error());
  msg.Subject = std::move(*subject);
  if (msg.Subject.empty()) return Fail("subject is required");
  auto body = readBody(out, answers, options);
  if (!body) return Fail(body.error());
  msg.Body = std::move(*body);
  if (msg.Body.empty()) return Fail("body cannot be empty");
  auto type = answers.Ask("Content type [text/plain]: ");
  if (!type) return Fail(type.error());
  msg.ContentType = type->empty() ? "text/plain" : std::move(*type);
  return Ok();
}

// Shows the message and asks whether to send it.
Result<bool> confirmSend(std::FILE* out, Answers& answers, const ComposerOptions& options,
                         const std::string& account, const EmailMessage& msg) {
  print(out, fmt::format("\n{}\n", options.heading_style.Render("📋 Review:")));
  print(out, fmt::format("  Secret: {}\n  To: {}\n", account, join(msg.To)));
  if (!msg.Cc.empty()) print(out, fmt::format("  Cc: {}\n", join(msg.Cc)));
  if (!msg.Bcc.empty()) print(out, fmt::format("  Bcc: {}\n", join(msg.Bcc)));
  print(out, fmt::format("  Subject: {}\n  Body length: {} chars\n\n",
                         ui::SanitizeForTerminal(msg.Subject), msg.Body.size()));
  auto confirm = answers.Ask("Send email? [y/N]: ");
  if (!confirm) return Fail(confirm.error());
  *confirm = strings::ToLower(*confirm);
  return *confirm == "y" || *confirm == "yes";
}

Result<std::optional<ComposedEmail>> compose(Answers& answers, std::FILE* out,
                                             const std::vector<ComposerAccount>& accounts,
                                             const ComposerOptions& options) {
  print(out, fmt::format("\n{}\n\n", options.heading_style.Render("📧 Interactive Email Composer")));
  auto account = askAccount(out, answers, accounts, options);
  if (!account) return Fail(account.error());
  ComposedEmail composed{std::move(*account), {}};
  if (auto st = askRecipients(answers, composed.message); !st) return Fail(st.error());
  if (auto st = askContent(out, answers, options, composed.message); !st) return Fail(st.error());
  auto send = confirmSend(out, answers, options, composed.account, composed.message);
  if (!send) return Fail(send.error());
  if (!*send) {
    print(out, "Cancelled\n");
    return std::nullopt;
  }
  return composed;
}

}  // namespace

Result<std::optional<ComposedEmail>> Compose(std::FILE* out,
                                             const std::vector<ComposerAccount>& accounts,
                                             const ComposerOptions& options) {
  ComposerInput in = [](char* buf, size_t size) {
    return platform::ReadSome(platform::kStdin, buf, size);
  };
  Answers answers(
      in, out, platform::IsTerminal(platform::kStdin) && platform::IsTerminal(platform::kStdout));
  return compose(answers, out, accounts, options);
}

Result<std::optional<ComposedEmail>> ComposeFrom(const ComposerInput& in, std::FILE* out,
                                                 const std::vector<ComposerAccount>& accounts,
                                                 const ComposerOptions& options) {
  Answers answers(in, out, false);
  return compose(answers, out, accounts, options);
}

}  // namespace torvane::email
