#include "ui/tui/line_editor.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "platform/std_stream.hpp"
#include "platform/terminal.hpp"
#include "ui/text.hpp"

namespace torvane::ui::tui {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// One printable character (a key named by the text it types).
bool isPrintable(std::string_view key) {
  if (key.empty()) return false;
  auto c = static_cast<unsigned char>(key[0]);
  if (key.size() == 1) return c >= 0x20 && c < 0x7F;
  return c >= 0xC0;  // names of other keys are ASCII words
}

}  // namespace

size_t LineEditor::prevChar(size_t at) const {
  if (at == 0) return 0;
  --at;
  while (at > 0 && utf8::IsContinuation(text_[at])) --at;
  return at;
}

size_t LineEditor::nextChar(size_t at) const {
  if (at >= text_.size()) return text_.size();
  ++at;
  while (at < text_.size() && utf8::IsContinuation(text_[at])) ++at;
  return at;
}

LineEditor::State LineEditor::Apply(const KeyMsg& key) {
  const std::string& k = key.key;
  if (k == "enter") return State::Done;
  if (k == "ctrl+c") return State::Cancelled;
  if (k == "ctrl+d" && text_.empty()) return State::EndOfInput;
  if (k == "left" || k == "ctrl+b") {
    cursor_ = prevChar(cursor_);
  } else if (k == "right" || k == "ctrl+f") {
    cursor_ = nextChar(cursor_);
  } else if (k == "home" || k == "ctrl+a") {
    cursor_ = 0;
  } else if (k == "end" || k == "ctrl+e") {
    cursor_ = text_.size();
  } else if (k == "backspace" || k == "ctrl+h") {
    size_t from = prevChar(cursor_);
    text_.erase(from, cursor_ - from);
    cursor_ = from;
  } else if (k == "delete" || k == "ctrl+d") {
    text_.erase(cursor_, nextChar(cursor_) - cursor_);
  } else if (k == "ctrl+u") {
    text_.erase(0, cursor_);
    cursor_ = 0;
  } else if (k == "ctrl+w") {
    size_t from = cursor_;
    while (from > 0 && isSpace(text_[from - 1])) --from;
    while (from > 0 && !isSpace(text_[from - 1])) --from;
    text_.erase(from, cursor_ - from);
    cursor_ = from;
  } else if (k == " " || isPrintable(k)) {
    text_.insert(cursor_, k);
    cursor_ += k.size();
  }
  return State::Editing;
}

Result<std::optional<std::string>> TerminalLineInput::ReadLine(std::FILE* out,
                                                               std::string_view prompt) {
  // Raw mode first: switching flushes pending input, which must not take keys typed after the
  // prompt appeared.
  auto raw = platform::RawTerminal::Open(in_, out_, "");
  if (!raw) return Fail(raw.error());
  std::string shown;
  for (char c : prompt) {
    if (c == '\n') shown += '\r';  // raw mode does not return the carriage by itself
    shown += c;
  }
  if (auto st = platform::WriteStreamOr(out, shown, "prompt"); !st) return Fail(st.error());
  // Redrawn after every key: the prompt's last line, the text, the rest of the line cleared,
  // and the cursor moved back over what follows it.
  std::string_view last =
      prompt.substr(prompt.rfind('\n') == std::string_view::npos ? 0 : prompt.rfind('\n') + 1);
  LineEditor editor;
  auto redraw = [&] {
    std::string line = fmt::format("\r{}{}\x1b[K", last, editor.Text());
    int back = DisplayWidth(std::string_view(editor.Text()).substr(editor.Cursor()));
    if (back > 0) line += fmt::format("\x1b[{}D", back);
    return platform::WriteAll(out_, line);
  };
  // The terminal went away: what was typed so far is the answer.
  auto gone = [&]() -> Result<std::optional<std::string>> {
    (*raw)->Restore();
    if (editor.Text().empty()) return std::optional<std::string>();
    return std::optional<std::string>(editor.Text());
  };
  for (;;) {
    while (!pending_.empty()) {
      KeyMsg key = std::move(pending_.front());
      pending_.erase(pending_.begin());
      auto state = editor.Apply(key);
      if (state == LineEditor::State::Editing) {
        if (auto st = redraw(); !st) return Fail(st.error());
        continue;
      }
      (void)platform::WriteAll(out_, "\r\n");
      (*raw)->Restore();
      if (state == LineEditor::State::Cancelled) return Fail("interrupted");
      if (state == LineEditor::State::EndOfInput) return std::optional<std::string>();
      return std::optional<std::string>(editor.Text());
    }
    if ((*raw)->GivesRecords()) {
      auto records = (*raw)->ReadRecords();
      if (!records) return gone();
      for (const auto& record : *records) {
        for (const auto& msg : console_keys_.Feed(record)) {
          if (const auto* key = AsKey(msg)) pending_.push_back(*key);
        }
      }
      continue;
    }
    char chunk[256];
    auto n = platform::ReadSome(in_, chunk, sizeof chunk);
    if (!n || *n == 0) return gone();
    decoder_.Feed(std::string_view(chunk, *n));
    for (auto& key : decoder_.Take(false)) pending_.push_back(std::move(key));
    // A lone ESC is held back for the rest of its sequence; with nothing more to come it is
    // a key of its own, which changes nothing here.
    if (pending_.empty() && decoder_.Pending()) {
      auto ready = (*raw)->Wait(50);
      if (ready && !ready->input) {
        for (auto& key : decoder_.Take(true)) pending_.push_back(std::move(key));
      }
    }
  }
}

}  // namespace torvane::ui::tui
