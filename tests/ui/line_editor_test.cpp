/*
 * Runs raw terminal bytes through KeyDecoder and applies the resulting keys one by one to a fresh
 * LineEditor. One table covers keys that keep the line in the Editing state and compares text and
 * cursor at the end. The other covers the keys that finish a line and tells accepted, cancelled
 * and ended input apart.
 */
#include "ui/tui/line_editor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::ui::tui {
namespace {

// Keys from raw terminal bytes, as the decoder gives them.
std::vector<KeyMsg> keysOf(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  // The bytes are complete, so the decoder is flushed and holds nothing back as a possibly
  // unfinished sequence.
  return decoder.Take(true);
}

TEST(LineEditor, EditingKeys) {
  struct Case {
    const char* name;
    // Some literals are split after a hex escape, since "\x01a" would be read as one escape with
    // the digits 01a.
    std::string bytes;  // as typed on a terminal
    std::string text;
    // Counted in bytes, not letters or cells: after "日語" it is 6, three for each letter.
    size_t cursor;
  } const cases[] = {
      {"typing", "Hello", "Hello", 5},
      {"insert after left arrows", "Helo\x1b[D\x1b[Dl", "Hello", 3},
      {"right arrow stops at the end", "ab\x1b[D\x1b[C\x1b[Cc", "abc", 3},
      {"home and end", "world\x1b[HHello \x1b[F!", "Hello world!", 12},
      {"home and end, other encodings", "b\x1bOHa\x1b[4~c", "abc", 3},
      {"ctrl-a and ctrl-e",
       "b\x01"
       "a\x05"
       "c",
       "abc", 3},
      {"backspace",
       "Hellxx\x7f\x7f"
       "o",
       "Hello", 5},
      {"backspace at the start does nothing",
       "\x1b[H\x7f"
       "a",
       "a", 1},
      {"delete under the cursor", "Hexllo\x1b[H\x1b[C\x1b[C\x1b[3~", "Hello", 2},
      {"delete at the end does nothing", "abc\x1b[3~", "abc", 3},
      {"ctrl-u removes what is before the cursor", "junk words\x1b[D\x1b[D\x15", "ds", 0},
      {"ctrl-w removes the word before the cursor", "Quarterly numbers\x17report",
       "Quarterly report", 16},
      {"ctrl-w takes trailing spaces with the word", "one two   \x17", "one ", 4},
      {"multi-byte letters move as one",
       "Grüße\x1b[D\x1b[D\x7f"
       "u",
       "Gruße", 3},
      {"wide letters", "日本\x1b[D語", "日語本", 6},
      {"unknown keys change nothing", "a\x1b[5~\x1b[Ab\tc", "abc", 3},
      {"ctrl-d deletes when there is text", "ab\x1b[D\x04", "a", 1},
  };
  for (const auto& c : cases) {
    LineEditor editor;
    for (const auto& key : keysOf(c.bytes)) {
      EXPECT_EQ(editor.Apply(key), LineEditor::State::Editing) << c.name << ": " << key.key;
    }
    EXPECT_EQ(editor.Text(), c.text) << c.name;
    EXPECT_EQ(editor.Cursor(), c.cursor) << c.name;
  }
}

TEST(LineEditor, KeysThatEndTheLine) {
  struct Case {
    std::string bytes;
    // Ctrl-d gives EndOfInput on an empty line, also one emptied by backspaces, while enter on an
    // empty line is still Done.
    LineEditor::State state;
    std::string text;
  } const cases[] = {
      {"abc\r", LineEditor::State::Done, "abc"},
      {"\r", LineEditor::State::Done, ""},
      {"abc\x03", LineEditor::State::Cancelled, "abc"},
      {"\x04", LineEditor::State::EndOfInput, ""},
      {"ab\x7f\x7f\x04", LineEditor::State::EndOfInput, ""},
  };
  for (const auto& c : cases) {
    LineEditor editor;
    auto state = LineEditor::State::Editing;
    for (const auto& key : keysOf(c.bytes)) {
      // Checked before the key is applied, so a case whose line ends too early fails here instead
      // of hiding in the final state.
      ASSERT_EQ(state, LineEditor::State::Editing) << "no key after the end: " << c.bytes;
      state = editor.Apply(key);
    }
    EXPECT_EQ(state, c.state) << c.bytes;
    EXPECT_EQ(editor.Text(), c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace torvane::ui::tui
