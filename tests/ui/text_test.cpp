/*
 * Checks that text is measured and cut by terminal cells, with escape sequences counting as
 * nothing.
 */
#include "ui/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace torvane::ui {
namespace {

TEST(DisplayWidth, CountsCellsNotBytes) {
  struct Case {
    std::string text;
    int want;
  };
  // A combining accent adds no width, and a byte that is not UTF-8 counts as one cell.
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
  // Two beavers take four of the five cells and the "…" takes the last.
  EXPECT_EQ(TruncateWidth("🦫🦫🦫", 5, "…"), "🦫🦫…");
  EXPECT_EQ(TruncateWidth("\x1b[1mabcdef\x1b[0m", 3, ""), "abc");
  EXPECT_EQ(StripAnsi("\x1b[1mA\x1b[0mB"), "AB");
}

}  // namespace
}  // namespace torvane::ui
