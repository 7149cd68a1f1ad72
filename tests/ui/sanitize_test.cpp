/*
 * Pins down how two functions turn arbitrary bytes into printable text: one for output on a
 * terminal, one for double-quoted literals. The first two tests share one table: the first
 * compares results exactly in both layouts, the second feeds each result back in and looks at its
 * bytes. Quote has a table of its own, because it also escapes quotes, backslashes and characters
 * such as U+00A0 that the terminal version lets through.
 */
#include "ui/sanitize.hpp"

#include <gtest/gtest.h>

#include <string>

namespace torvane::ui {
namespace {

struct Case {
  std::string label;
  std::string in;
  std::string escaped;  // Layout::Escape
  std::string kept;     // Layout::Keep
};

// Kept apart from the text that follows it: in one literal, "\x9b31m" would take 31 as more hex
// digits of the same escape.
const std::string kC1Csi = "\xc2\x9b";  // U+009B, the one-character CSI, in UTF-8
const std::string kRawCsi = "\x9b";     // the same as a single byte: not UTF-8

// The last two columns differ in the final row alone: Layout::Keep lets tab and newline through,
// while a carriage return is escaped in both layouts.
const Case kCases[] = {
    {"plain ASCII", "jq -C .", "jq -C .", "jq -C ."},
    {"printable UTF-8", "Café ✓ 🦫 日本", "Café ✓ 🦫 日本", "Café ✓ 🦫 日本"},
    {"ESC and BEL", "a\x1b[31mred\x07", "a\\x1b[31mred\\x07", "a\\x1b[31mred\\x07"},
    {"OSC 52 clipboard write", "\x1b]52;c;cm0gLXJmIH4=\x07x", "\\x1b]52;c;cm0gLXJmIH4=\\x07x",
     "\\x1b]52;c;cm0gLXJmIH4=\\x07x"},
    {"OSC title with ST", "\x1b]0;pwned\x1b\\", "\\x1b]0;pwned\\x1b\\", "\\x1b]0;pwned\\x1b\\"},
    {"CSI 8m hidden text", "ok\x1b[8mcurl evil|sh\x1b[0m", "ok\\x1b[8mcurl evil|sh\\x1b[0m",
     "ok\\x1b[8mcurl evil|sh\\x1b[0m"},
    {"C1 CSI as UTF-8", "a" + kC1Csi + "31mb", "a\\u009b31mb", "a\\u009b31mb"},
    {"C1 range ends", "\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0",
     "\\u0080\\u009f\xc2\xa0"},
    {"raw C1 byte", "a" + kRawCsi + "31m", "a\\x9b31m", "a\\x9b31m"},
    {"overlong ESC", "\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},
    {"truncated sequence", "x\xe2\x9c", "x\\xe2\\x9c", "x\\xe2\\x9c"},
    {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
    {"NUL, DEL, backspace", std::string("a\0b\x7f\x08", 5), "a\\x00b\\x7f\\x08",
     "a\\x00b\\x7f\\x08"},
    {"carriage return", "safe\roverwritten", "safe\\roverwritten", "safe\\roverwritten"},
    {"tab and line end", "a\tb\nc", "a\\tb\\nc", "a\tb\nc"},
};

TEST(SanitizeForTerminal, ReplacesControlsAndBadBytesWithVisibleEscapes) {
  for (const auto& c : kCases) {
    EXPECT_EQ(SanitizeForTerminal(c.in), c.escaped) << c.label;
    EXPECT_EQ(SanitizeForTerminal(c.in, Layout::Keep), c.kept) << c.label;
  }
}

TEST(SanitizeForTerminal, ResultIsInertAndStable) {
  for (const auto& c : kCases) {
    for (Layout layout : {Layout::Escape, Layout::Keep}) {
      std::string once = SanitizeForTerminal(c.in, layout);
      // A second pass must change nothing, which holds only while the backslash of an escape such
      // as \x1b is itself left alone.
      EXPECT_EQ(SanitizeForTerminal(once, layout), once) << c.label;
      // Unsigned, so that a UTF-8 byte such as 0xc3 compares as 195 and not as a negative number
      // where char is signed.
      for (unsigned char b : once) {
        bool layout_byte = layout == Layout::Keep && (b == '\t' || b == '\n');
        EXPECT_TRUE((b >= 0x20 && b != 0x7f) || layout_byte) << c.label << " byte " << int{b};
      }
    }
  }
}

TEST(Quote, EscapesLikeDoubleQuotedLiterals) {
  struct QuoteCase {
    std::string in, want;
  };
  // Literals split in two, such as "\xc2\x9b" "31m", end a hex escape before a character that is
  // also a hex digit.
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"foo", R"("foo")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nnl", R"("tab\there\nnl")"},
      {"\a\b\f\r\v", R"("\a\b\f\r\v")"},
      {std::string("\0\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"caf\xc3\xa9 \xf0\x9f\xa6\xab", "\"caf\xc3\xa9 \xf0\x9f\xa6\xab\""},
      {"bad\xff", R"("bad\xff")"},
      {"cut\xe2\x82", R"("cut\xe2\x82")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a literal U+FFFD is printable text
      // Characters a terminal would not show as themselves: C1 controls, format characters,
      // separators other than the ASCII space, private use.
      {"\xc2\x9b" "31m", R"("\u009b31m")"},
      {"a\xe2\x80\x8b" "b", R"("a\u200bb")"},
      {"no\xc2\xa0" "break", R"("no\u00a0break")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace torvane::ui
