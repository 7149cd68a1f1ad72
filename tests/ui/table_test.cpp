#include "ui/table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/text.hpp"

namespace torvane::ui {
namespace {

class PrintedTable : public ::testing::Test {
 protected:
  void TearDown() override { SetOutputProfile(ColorProfile::Ascii); }
};

TEST_F(PrintedTable, CellsArePaddedByDisplayWidth) {
  SetOutputProfile(ColorProfile::Ascii);
  TableStyle plain;
  EXPECT_EQ(RenderTable({{"NAME", 6}, {"N", 3}}, {{"🦫 ab", "12"}, {"漢字", ""}}, plain),
            "╭────────┬─────╮\n"
            "│ NAME   │ N   │\n"
            "├────────┼─────┤\n"
            "│ 🦫 ab  │ 12  │\n"
            "│ 漢字   │     │\n"
            "╰────────┴─────╯\n");
  // No rows: the frame and the header alone.
  EXPECT_EQ(RenderTable({{"A", 1}}, {}, plain),
            "╭───╮\n"
            "│ A │\n"
            "├───┤\n"
            "╰───╯\n");
}

TEST_F(PrintedTable, TooWideTextPushesItsLineOutAndMissingCellsAreBlank) {
  SetOutputProfile(ColorProfile::Ascii);
  EXPECT_EQ(RenderTable({{"A", 2}, {"B", 2}}, {{"abcd"}}, TableStyle{}),
            "╭────┬────╮\n"
            "│ A  │ B  │\n"
            "├────┼────┤\n"
            "│ abcd │    │\n"
            "╰────┴────╯\n");
}

TEST_F(PrintedTable, RowsAlternateAndOnlyFilledTablesColourTheMargins) {
  SetOutputProfile(ColorProfile::TrueColor);
  TableStyle s{.border = Style().Foreground("#010203"),
               .header = Style().Bold(),
               .even = Style().Foreground("#0000FF"),
               .odd = Style().Background("#FF0000")};
  const std::string sep = "\x1b[38;2;1;2;3m│\x1b[0m";
  const std::string even = "\x1b[38;2;0;0;255m";
  const std::string odd = "\x1b[48;2;255;0;0m";
  const std::string reset = "\x1b[0m";
  auto lines = SplitLines(RenderTable({{"H", 2}}, {{"a"}, {"\x1b[1mb\x1b[0m"}}, s));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "\x1b[38;2;1;2;3m╭────╮\x1b[0m");
  EXPECT_EQ(lines[1], sep + " \x1b[1mH" + reset + "  " + sep);
  EXPECT_EQ(lines[3], sep + " " + even + "a" + reset + "  " + sep);
  // A styled cell keeps its own sequences inside the row's.
  EXPECT_EQ(lines[4], sep + " " + odd + "\x1b[1mb\x1b[0m" + reset + "  " + sep);

  s.fill_rows = true;
  lines = SplitLines(RenderTable({{"H", 2}}, {{"a"}, {"b"}}, s));
  // The header is never filled; each row fills its margins in its own style.
  EXPECT_EQ(lines[1], sep + " \x1b[1mH" + reset + "  " + sep);
  EXPECT_EQ(lines[3], sep + even + " " + reset + even + "a" + reset + even + "  " + reset + sep);
  EXPECT_EQ(lines[4], sep + odd + " " + reset + odd + "b" + reset + odd + "  " + reset + sep);
}

TEST_F(PrintedTable, FitsAMaximumWidth) {
  SetOutputProfile(ColorProfile::Ascii);
  const std::vector<TableColumn> columns = {{"NAME", 6}, {"DESCRIPTION", 20, 1, 4}};
  const std::vector<std::vector<std::string>> rows = {{"jq", "Command-line JSON processor"},
                                                      {"漢字", "x"}};
  struct Case {
    int max_width;
    std::string want;
  };
  const Case cases[] = {
      // Room to spare: the columns keep their widths, yet no text crosses its column.
      {200,
       "╭────────┬──────────────────────╮\n"
       "│ NAME   │ DESCRIPTION          │\n"
       "├────────┼──────────────────────┤\n"
       "│ jq     │ Command-line JSON p… │\n"
       "│ 漢字   │ x                    │\n"
       "╰────────┴──────────────────────╯\n"},
      // The name column loses its blank space, the description is cut with "…".
      {24,
       "╭──────┬───────────────╮\n"
       "│ NAME │ DESCRIPTION   │\n"
       "├──────┼───────────────┤\n"
       "│ jq   │ Command-line… │\n"
       "│ 漢字 │ x             │\n"
       "╰──────┴───────────────╯\n"},
      // Narrower still: the label goes too, the names stay whole.
      {12,
       "╭──────┬───╮\n"
       "│ NAME │ … │\n"
       "├──────┼───┤\n"
       "│ jq   │ … │\n"
       "│ 漢字 │ x │\n"
       "╰──────┴───╯\n"},
  };
  for (const auto& c : cases) {
    std::string table = RenderTable(columns, rows, TableStyle{}, c.max_width);
    EXPECT_EQ(table, c.want) << c.max_width;
    for (const auto& line : SplitLines(table)) EXPECT_LE(DisplayWidth(line), c.max_width) << line;
  }
}

// Unframed columns: aligned by display width; on a narrow terminal the description gives way
// first and cut texts end with "…"; without a width nothing is cut.
TEST(AlignedColumns, AlignAndFitTheRoom) {
  const std::vector<std::vector<std::string>> rows = {
      {"NAME", "VERSION", "DESCRIPTION"},
      {"jq", "1.7.1", "Command-line JSON processor"},
      {"漢字", "0.1", "说明说明说明"}};
  const std::vector<ColumnFit> fits = {{0, 0}, {0, 1}, {0, 3, 4}};
  const std::string whole =
      "NAME  VERSION  DESCRIPTION\n"
      "jq    1.7.1    Command-line JSON processor\n"
      "漢字  0.1      说明说明说明\n";
  EXPECT_EQ(RenderAligned(rows, fits), whole);
  EXPECT_EQ(RenderAligned(rows, fits, 43), whole);  // exactly as wide as the widest line
  EXPECT_EQ(RenderAligned(rows, fits, 30),
            "NAME  VERSION  DESCRIPTION\n"
            "jq    1.7.1    Command-line J…\n"
            "漢字  0.1      说明说明说明\n");  // 12 cells fit the 15 left: whole
  // Too narrow even for the description's keep: the version column gives way next, the name
  // stays whole.
  std::string narrow = RenderAligned(rows, fits, 16);
  for (const auto& line : SplitLines(narrow)) EXPECT_LE(DisplayWidth(line), 16) << narrow;
  EXPECT_NE(narrow.find("漢字"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("jq "), std::string::npos) << narrow;
}

}  // namespace
}  // namespace torvane::ui
