#include "ui/fit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/text.hpp"

namespace torvane::ui {
namespace {

TEST(Fit, TextIsCutByDisplayWidthWithAnEllipsis) {
  struct Case {
    std::string text;
    int width;
    std::string want;
  };
  const Case cases[] = {
      // ASCII: an exact fit stays whole, one cell over loses two characters to the "…".
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abc…"},
      {"abcdefghij", 4, "abc…"},
      {"", 3, ""},
      // Multi-byte UTF-8 counts by character, never split inside one.
      {"ééééé", 5, "ééééé"},
      {"ééééé", 4, "ééé…"},
      {"naïve café", 7, "naïve …"},
      // Wide characters take two cells; one that would need the last cell alone is left out.
      {"漢字漢字", 8, "漢字漢字"},
      {"漢字漢字", 7, "漢字漢…"},
      {"漢字漢字", 6, "漢字…"},
      {"a🦫b", 3, "a…"},
      // Zero-width marks add no cell and stay with their base character.
      {"e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301"},
      {"e\u0301e\u0301e\u0301", 2, "e\u0301…"},
      {"a\u200bb\u200bc\u200bd", 4, "a\u200bb\u200bc\u200bd"},
      {"a\u200bb\u200bc\u200bd", 3, "a\u200bb\u200b…"},
      // The narrowest columns.
      {"abc", 1, "…"},
      {"abc", 0, ""},
      // A styled text keeps its sequences and ends with a reset when cut.
      {"\x1b[1mabcdef\x1b[0m", 4, "\x1b[1mabc…\x1b[0m"},
      {"\x1b[1mabcd\x1b[0m", 4, "\x1b[1mabcd\x1b[0m"},
  };
  for (const auto& c : cases) {
    std::string got = FitText(c.text, c.width);
    EXPECT_EQ(got, c.want) << c.text << " at " << c.width;
    EXPECT_LE(DisplayWidth(got), c.width) << c.text << " at " << c.width;
  }
}

TEST(Fit, ColumnsShrinkBlankSpaceThenFreeTextThenNames) {
  // A plugin-like table: the name is kept longest, the description gives up cells first.
  const std::vector<ColumnFit> columns = {
      {.width = 16, .rank = 0}, {.width = 12, .rank = 1}, {.width = 40, .rank = 4, .keep = 16}};
  const std::vector<int> labels = {4, 7, 11};
  const std::vector<std::vector<std::string>> rows = {
      {"plugin-name", "1.0.0", std::string(60, 'd')}, {"jq", "1.7.1", "short"}};
  struct Case {
    int room;
    std::vector<int> want;
  };
  const Case cases[] = {
      {68, {16, 12, 40}},   // exact fit: the wanted widths
      {200, {16, 12, 40}},  // room to spare
      {67, {16, 11, 40}},   // one over: blank space goes first, from the higher rank
      {50, {11, 7, 32}},    // blank space all gone; the description is cut
      {30, {11, 5, 14}},    // the version label is cut before the description goes under 16
      {10, {8, 1, 1}},      // the name is cut last
      {3, {1, 1, 1}},      {0, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitColumns(columns, labels, rows, c.room), c.want) << "room " << c.room;
  }
}

TEST(Fit, ColumnsMeasureDisplayWidthAndShareCutsWidestFirst) {
  struct Case {
    std::string name;
    std::vector<ColumnFit> columns;
    std::vector<int> labels;
    std::vector<std::vector<std::string>> rows;
    int room;
    std::vector<int> want;
  };
  const Case cases[] = {
      // "漢字漢字" is 12 bytes but 8 cells: the column can give up 4 without cutting.
      {"wide texts", {{.width = 12}}, {4}, {{"漢字漢字"}}, 8, {8}},
      {"wide texts cut", {{.width = 12}}, {4}, {{"漢字漢字"}}, 7, {7}},
      // A label wider than the texts is kept while blank space elsewhere remains.
      {"label", {{.width = 14, .rank = 1}, {.width = 10}}, {11, 4}, {{"abc", "x"}}, 16, {11, 5}},
      // Same rank, nothing blank: the widest column gives up cells until both are level, then
      // they take turns.
      {"widest first",
       {{.width = 20}, {.width = 10}},
       {1, 1},
       {{std::string(30, 'a'), std::string(30, 'b')}},
       24,
       {14, 10}},
      {"level",
       {{.width = 20}, {.width = 10}},
       {1, 1},
       {{std::string(30, 'a'), std::string(30, 'b')}},
       16,
       {8, 8}},
      // Missing cells count as empty.
      {"short rows", {{.width = 5, .rank = 1}, {.width = 5}}, {1, 1}, {{"abc"}}, 5, {3, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitColumns(c.columns, c.labels, c.rows, c.room), c.want) << c.name;
  }
}

}  // namespace
}  // namespace torvane::ui
