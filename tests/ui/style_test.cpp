#include "ui/style.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace torvane::ui {
namespace {

using P = ColorProfile;

TEST(Style, AsciiProfileEmitsNoEscapesButKeepsFrames) {
  Style s = Style().Foreground("#55A3FF").Bold().Italic().Padding(1, 2).SetBorder(RoundedBorder());
  EXPECT_EQ(s.Render("ab\nc", P::Ascii),
            "╭──────╮\n"
            "│      │\n"
            "│  ab  │\n"
            "│  c   │\n"
            "│      │\n"
            "╰──────╯");
}

TEST(Style, EveryLineGetsItsOwnSequenceAndReset) {
  Style s = Style().Foreground("#55A3FF").Bold();
  EXPECT_EQ(s.Render("a\nbb", P::TrueColor),
            "\x1b[1;38;2;85;163;255ma\x1b[0m \n"
            "\x1b[1;38;2;85;163;255mbb\x1b[0m");
  EXPECT_EQ(Style().Italic().Foreground("#636E72").Render("x", P::TrueColor),
            "\x1b[3;38;2;99;110;114mx\x1b[0m");
  EXPECT_EQ(Style().Render("plain", P::TrueColor), "plain");
}

TEST(Style, PaddingCarriesOnlyTheBackground) {
  Style s = Style().Foreground("#FFFFFF").Background("#000000").Padding(0, 1);
  EXPECT_EQ(s.Render("x", P::TrueColor),
            "\x1b[48;2;0;0;0m \x1b[0m\x1b[38;2;255;255;255;48;2;0;0;0mx\x1b[0m"
            "\x1b[48;2;0;0;0m \x1b[0m");
  EXPECT_EQ(Style().Padding(0, 3).Render("x", P::TrueColor), "   x   ");
}

TEST(Style, BorderUsesBorderColour) {
  Style s = Style().SetBorder(RoundedBorder()).BorderForeground("#DDD");
  EXPECT_EQ(s.Render("hi", P::TrueColor),
            "\x1b[38;2;221;221;221m╭──╮\x1b[0m\n"
            "\x1b[38;2;221;221;221m│\x1b[0mhi\x1b[38;2;221;221;221m│\x1b[0m\n"
            "\x1b[38;2;221;221;221m╰──╯\x1b[0m");
}

TEST(Style, BottomBorderOnlyAndWidthAndMargins) {
  Style s = Style().SetBorder(NormalBorder()).BorderSides(false, false, true, false).Width(5);
  EXPECT_EQ(s.Render("ab", P::Ascii), "ab   \n─────");
  EXPECT_EQ(Style().MarginTop(1).MarginBottom(2).Render("t", P::Ascii), "\nt\n\n");
  EXPECT_EQ(Style().MarginLeft(2).Render("a\nbc", P::Ascii), "  a \n  bc");
}

TEST(Style, WidePaddingUsesDisplayWidth) {
  // "🦫" is two cells, so the ASCII line needs one more space than its byte count suggests.
  EXPECT_EQ(Style().Render("🦫\nabc", P::Ascii), "🦫 \nabc");
  EXPECT_EQ(Style().Render("⣿⣿\nabc", P::Ascii), "⣿⣿ \nabc");
}

TEST(Style, TabsBecomeFourSpaces) { EXPECT_EQ(Style().Render("a\tb", P::Ascii), "a    b"); }

TEST(Color, SequencesPerProfile) {
  struct Case {
    const char* color;
    P profile;
    bool bg;
    std::string want;
  };
  const Case cases[] = {
      {"#FF0000", P::TrueColor, false, "38;2;255;0;0"},
      {"#f00", P::TrueColor, true, "48;2;255;0;0"},
      {"#FF0000", P::ANSI256, false, "38;5;196"},
      {"#FF0000", P::ANSI, false, "91"},
      {"#1e1e2e", P::ANSI256, true, "48;5;235"},
      {"#000000", P::ANSI, true, "40"},
      {"10", P::TrueColor, false, "92"},
      {"10", P::ANSI, false, "92"},
      {"2", P::ANSI256, false, "32"},
      {"57", P::TrueColor, true, "48;5;57"},
      {"57", P::ANSI256, false, "38;5;57"},
      {"240", P::ANSI, false, "90"},
      {"#FF0000", P::Ascii, false, ""},
      {"#12345", P::TrueColor, false, ""},
      {"red", P::TrueColor, false, ""},
      {"256", P::TrueColor, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Color(c.color).Sequence(c.profile, c.bg), c.want)
        << c.color << " profile " << static_cast<int>(c.profile);
  }
}

TEST(ColorProfile, DetectionFromEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    bool tty;
    Env env;
    P want;
  };
  const Case cases[] = {
      {false, {}, P::Ascii},
      {true, {}, P::Ascii},
      {true, {{"TERM", "xterm-256color"}}, P::ANSI256},
      {true, {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, P::TrueColor},
      {true, {{"TERM", "screen"}, {"COLORTERM", "24bit"}}, P::TrueColor},
      {true, {{"TERM", "xterm-color"}}, P::ANSI},
      {true, {{"TERM", "linux"}}, P::ANSI},
      {true, {{"TERM", "dumb"}}, P::Ascii},
      {true, {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, P::Ascii},
      {true, {{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}, P::ANSI256},
      {true, {{"TERM", "xterm-256color"}, {"CLICOLOR", "0"}}, P::Ascii},
      {true, {{"TERM", "xterm-256color"}, {"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "0"}}, P::Ascii},
      {true, {{"TERM", "xterm-256color"}, {"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, P::ANSI256},
      {false, {{"CLICOLOR_FORCE", "1"}}, P::ANSI},
      {false, {{"CLICOLOR_FORCE", "0"}}, P::Ascii},
      {false, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, P::Ascii},
  };
  for (const auto& c : cases) {
    auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::string desc;
    for (auto& [k, v] : c.env) desc += k + "=" + v + " ";
    EXPECT_EQ(DetectColorProfile(c.tty, lookup), c.want) << "tty=" << c.tty << " " << desc;
  }
}

TEST(DisplayWidth, CountsCellsNotBytes) {
  struct Case {
    std::string text;
    int want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"🦫", 2},
      {"🦫 TORVANE", 10},
      {"⣿⠀⢸", 3},
      {"│─╭╮", 4},
      {"\x1b[1;38;2;1;2;3mab\x1b[0m", 2},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},
      {"é", 1},
      {"e\u0301", 1},
      {"\u2139\ufe0f", 1},
      {"❌", 2},
      {"漢字", 4},
      {"\xff", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.want) << c.text;
}

TEST(Text, TruncateAndStrip) {
  EXPECT_EQ(TruncateWidth("abcdef", 4, "…"), "abc…");
  EXPECT_EQ(TruncateWidth("abcd", 4, "…"), "abcd");
  EXPECT_EQ(TruncateWidth("🦫🦫🦫", 5, "…"), "🦫🦫…");
  EXPECT_EQ(TruncateWidth("\x1b[1mabcdef\x1b[0m", 3, ""), "abc");
  EXPECT_EQ(StripAnsi("\x1b[1mA\x1b[0mB"), "AB");
}

TEST(Join, VerticalCentreGivesLeftTheLargerHalf) {
  EXPECT_EQ(JoinVertical(Position::Center, {"abcdef", "", "abc"}),
            "abcdef\n"
            "      \n"
            "  abc ");
  EXPECT_EQ(JoinVertical(Position::Left, {"ab\na", "abc"}), "ab \na  \nabc");
  EXPECT_EQ(JoinVertical(Position::Right, {"ab", "abc"}), " ab\nabc");
}

TEST(Join, HorizontalPadsShorterBlocks) { EXPECT_EQ(JoinHorizontal({"a\nbb", "X"}), "a X\nbb"); }

}  // namespace
}  // namespace torvane::ui
