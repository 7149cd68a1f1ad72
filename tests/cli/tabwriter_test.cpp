/*
 * Checks a writer that lines up tab-separated text in columns. Write only collects input, and
 * Flush returns the aligned text, because a column's width depends on lines that may come later.
 */
#include "cli/tabwriter.hpp"

#include <gtest/gtest.h>

namespace torvane::cli {
namespace {

struct Case {
  std::string name;
  int padding;
  std::string in;
  std::string want;
};

TEST(TabWriter, Alignment) {
  // A column is as wide as its longest cell plus the padding: "jq-pretty" has 9 characters, so
  // with padding 3 the next cell starts at 12. Text after the last tab belongs to no column and
  // widens nothing, and a line without a tab ends the block above it.
  const std::vector<Case> cases = {
      {"empty", 3, "", ""},
      {"no tabs", 3, "hello\nworld\n", "hello\nworld\n"},
      {"one column", 3, "NAME\tCOMMAND\njq-pretty\tjq -C .\n",
       "NAME        COMMAND\njq-pretty   jq -C .\n"},
      {"padding 1", 1, "a\tb\nccc\td\n", "a   b\nccc d\n"},
      {"last cell is not a column", 3, "a\tbbbbbbbb\naaaa\tb\n", "a      bbbbbbbb\naaaa   b\n"},
      {"trailing tab makes a column", 3, "a\tb\t\naaaa\tbbbb\t\n",
       "a      b      \naaaa   bbbb   \n"},
      {"a line with fewer cells ends the block", 3, "a\tb\nno tabs here\naaaaaa\tb\n",
       "a   b\nno tabs here\naaaaaa   b\n"},
      {"inner column blocks", 3, "a\tb\tc\naa\tbbbbb\tc\nx\ty\n",
       "a    b       c\naa   bbbbb   c\nx    y\n"},
      {"empty cells", 3, "\tb\naaa\t\n", "      b\naaa   \n"},
      {"code points, not bytes", 3, "é\tx\nab\ty\n", "é    x\nab   y\n"},
      {"partial last line", 3, "a\tb\ncc\td", "a    b\ncc   d"},
      {"form feed breaks blocks", 3,
       "a\tb\f"
       "cccc\td\n",
       "a   b\ncccc   d\n"},
  };
  for (const auto& c : cases) {
    TabWriter tw(c.padding);
    tw.Write(c.in);
    EXPECT_EQ(tw.Flush(), c.want) << c.name;
  }
}

TEST(TabWriter, WritesAccumulateAcrossCallsAndFlushEmpties) {
  TabWriter tw(3);
  tw.Write("NAME\tTY");
  // The cell "TYPE" arrives in two pieces and must be joined, not treated as two cells.
  tw.Write("PE\n");
  tw.Write("smtp-main\tsmtp\n");
  EXPECT_EQ(tw.Flush(), "NAME        TYPE\nsmtp-main   smtp\n");
  // Flush also clears the text and the column widths, so the short "x" below gets width 4, not the
  // earlier 12.
  EXPECT_EQ(tw.Flush(), "");
  tw.Write("x\ty\n");
  EXPECT_EQ(tw.Flush(), "x   y\n");
}

}  // namespace
}  // namespace torvane::cli
