/*
 * Checks the text that SanitizeForTerminal puts in place of control characters and malformed
 * UTF-8. One table holds each input with its result for both layouts, and two tests walk it. The
 * first compares the exact output, the second checks properties that must hold for each result, so
 * a new row is covered by both.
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
  // Differs from the escaped form for tab and line end; carriage return is escaped in both.
  std::string kept;     // Layout::Keep
};

const std::string kC1Csi = "\xc2\x9b";  // U+009B, the one-character CSI, in UTF-8
const std::string kRawCsi = "\x9b";     // the same as a single byte: not UTF-8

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
      // A second pass changes nothing, because the escapes are printable ASCII and a backslash is
      // itself left alone.
      EXPECT_EQ(SanitizeForTerminal(once, layout), once) << c.label;
      // Unsigned, because where char is signed the bytes of UTF-8 letters would be negative and
      // fail the check against 0x20.
      for (unsigned char b : once) {
        bool layout_byte = layout == Layout::Keep && (b == '\t' || b == '\n');
        EXPECT_TRUE((b >= 0x20 && b != 0x7f) || layout_byte) << c.label << " byte " << int{b};
      }
    }
  }
}

}  // namespace
}  // namespace torvane::ui
