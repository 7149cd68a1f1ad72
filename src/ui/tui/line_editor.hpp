// One line of text edited on the terminal: the keys of a shell prompt's line editing.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/terminal.hpp"
#include "ui/tui/console_keys.hpp"
#include "ui/tui/keys.hpp"
#include "ui/tui/msg.hpp"

namespace torvane::ui::tui {

// The text and cursor of one line; keys move and change them. The cursor is a byte offset
// that always sits at the start of a character.
class LineEditor {
 public:
  enum class State { Editing, Done, Cancelled, EndOfInput };

  // left/right (also ctrl+b/ctrl+f), home/end (also ctrl+a/ctrl+e), backspace, delete,
  // ctrl+u (everything before the cursor), ctrl+w (the word before the cursor), enter
  // (done), ctrl+c (cancelled), ctrl+d (end of input on an empty line, else delete).
  // Printable characters are inserted; other keys change nothing.
  State Apply(const KeyMsg& key);

  const std::string& Text() const { return text_; }
  size_t Cursor() const { return cursor_; }

 private:
  size_t prevChar(size_t at) const;
  size_t nextChar(size_t at) const;

  std::string text_;
  size_t cursor_ = 0;
};

// Answers to prompts read from a terminal in raw mode, each line edited with LineEditor.
// Keys typed ahead past one answer are kept for the next.
class TerminalLineInput {
 public:
  TerminalLineInput(platform::StdStream in, platform::StdStream out) : in_(in), out_(out) {}

  // Writes `prompt` to `out` (which must write to the terminal on `out`) and edits one
  // line. Gives the text; none at end of input on an empty line. Ctrl-C is an error
  // ("interrupted").
  Result<std::optional<std::string>> ReadLine(std::FILE* out, std::string_view prompt);

 private:
  platform::StdStream in_;
  platform::StdStream out_;
  KeyDecoder decoder_;
  ConsoleKeyDecoder console_keys_;
  std::vector<KeyMsg> pending_;
};

}  // namespace torvane::ui::tui
