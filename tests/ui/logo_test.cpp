/*
 * Checks the logo text, the welcome message built on it, the message helpers and the box, down to
 * single spaces and colour sequences. The output profile is state that outlives a test: the
 * fixture sets Ascii before each one, and two tests then switch to TrueColor. The logo's layout is
 * checked on its own first, and the welcome message is then compared with that logo line by line.
 */
#include "ui/logo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/style.hpp"
#include "ui/text.hpp"

namespace torvane::ui {
namespace {

// Walks the bytes, one for a space and three for a Braille character; a sequence cut short by the
// end of the line fails.
bool isBrailleOrSpace(const std::string& line) {
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    // U+2800..U+28FF is E2 A0..A3 xx in UTF-8.
    if (i + 2 >= line.size() || static_cast<unsigned char>(line[i]) != 0xE2) return false;
    unsigned char b = static_cast<unsigned char>(line[i + 1]);
    if (b < 0xA0 || b > 0xA3) return false;
    i += 3;
  }
  return true;
}

class LogoTest : public ::testing::Test {
 protected:
  void SetUp() override { SetOutputProfile(ColorProfile::Ascii); }
};

TEST_F(LogoTest, LogoTextLayout) {
  auto lines = SplitLines(LogoText());
  ASSERT_EQ(lines.size(), 31u);  // 30 lines, each ending with a line end
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "      ╭─────────────────────────╮");
  EXPECT_EQ(lines[2], "      │    🦫 TORVANE v1.3.0    │");
  EXPECT_EQ(lines[3], "      ╰─────────────────────────╯");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "");
  int widest = 0;
  for (int i = 6; i < 28; ++i) {
    const auto& l = lines[static_cast<size_t>(i)];
    EXPECT_TRUE(isBrailleOrSpace(l)) << "line " << i + 1;
    // A line of blanks alone gives npos here and so fails the upper bound of 12.
    size_t indent = l.find_first_not_of(' ');
    EXPECT_GE(indent, 6u) << "line " << i + 1;
    EXPECT_LE(indent, 12u) << "line " << i + 1;
    EXPECT_LE(DisplayWidth(l), 46) << "line " << i + 1;
    widest = std::max(widest, DisplayWidth(l));
  }
  EXPECT_EQ(widest, 46);
  EXPECT_EQ(lines[28], "");
  EXPECT_TRUE(lines[29].starts_with("    ~ ") && lines[29].ends_with(" ~")) << lines[29];
  EXPECT_EQ(lines[30], "");
}

TEST_F(LogoTest, WelcomeMessageWithoutColours) {
  std::string msg = GetWelcomeMessage();
  EXPECT_EQ(msg.find('\x1b'), std::string::npos);
  auto lines = SplitLines(msg);
  ASSERT_EQ(lines.size(), 33u);  // 31 logo lines, the empty block, the subtitle
  for (size_t i = 0; i < 31; ++i) {
    EXPECT_EQ(DisplayWidth(lines[i]), 46) << "line " << i;
    // With position 0, rfind can match at the start alone, so this is a prefix test; what follows
    // the logo line is padding.
    EXPECT_EQ(lines[i].rfind(SplitLines(LogoText())[i], 0), 0u) << "line " << i;
  }
  EXPECT_EQ(lines[31], std::string(46, ' '));
  // The text is 40 cells wide, which leaves three spaces on each side to reach 46.
  EXPECT_EQ(lines[32], "   Welcome to the peaceful world of TORVANE   ");
}

TEST_F(LogoTest, WelcomeMessageWithColoursStyledPerLine) {
  SetOutputProfile(ColorProfile::TrueColor);
  auto lines = SplitLines(GetWelcomeMessage());
  ASSERT_EQ(lines.size(), 33u);
  // The blanks that fill the line to 46 cells come after the reset, so the sequence covers the
  // logo's own text alone.
  EXPECT_EQ(
      lines[2].rfind("\x1b[1;38;2;85;163;255m      │    🦫 TORVANE v1.3.0    │\x1b[0m", 0),
      0u);
  EXPECT_EQ(DisplayWidth(lines[2]), 46);
  EXPECT_EQ(lines[32],
            "   \x1b[3;38;2;116;185;255mWelcome to the peaceful world of TORVANE\x1b[0m   ");
}

TEST_F(LogoTest, MessageHelpers) {
  EXPECT_EQ(RenderInfo(""), "\u2139\ufe0f  ");
  EXPECT_EQ(RenderWarning("careful"), "\u26a0\ufe0f  careful");
  EXPECT_EQ(RenderError("bad"), "❌ bad");
  EXPECT_EQ(GetTitle("T"), "T");
  SetOutputProfile(ColorProfile::TrueColor);
  EXPECT_EQ(RenderInfo(""), "\x1b[3;38;2;99;110;114m\u2139\ufe0f  \x1b[0m");
  EXPECT_EQ(RenderWarning("w"), "\x1b[1;38;2;253;203;110m\u26a0\ufe0f  w\x1b[0m");
  EXPECT_EQ(RenderError("e"), "\x1b[1;38;2;225;112;85m❌ e\x1b[0m");
  EXPECT_EQ(GetTitle("T"), "\x1b[1;38;2;255;234;167mT\x1b[0m");
  EXPECT_EQ(GetSubtitle("S"), "\x1b[3;38;2;116;185;255mS\x1b[0m");
}

TEST_F(LogoTest, BoxOfThreeLines) {
  // The widest line, "two22", has five cells; with two blanks on each side the frame spans nine.
  EXPECT_EQ(RenderBox("one\ntwo22\n3"),
            "╭─────────╮\n"
            "│         │\n"
            "│  one    │\n"
            "│  two22  │\n"
            "│  3      │\n"
            "│         │\n"
            "╰─────────╯");
}

}  // namespace
}  // namespace torvane::ui
