#include "core/toml_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace torvane {
namespace {

TEST(FindNonAsciiOutsideStrings, AllowsStringsAndCommentsOnly) {
  struct Case {
    std::string text;
    size_t line, column;  // 0: nothing to report
  };
  const Case cases[] = {
      {"a = \"caf\xc3\xa9\" # \xc3\xa9t\xc3\xa9\n", 0, 0},
      {"a = 'caf\xc3\xa9'\nb = '''\n\xc3\xa9\n'''\n", 0, 0},
      {"a = \"\"\"\n\xc3\xa9 \\\" \xc3\xa9\"\"\"\n", 0, 0},
      {"a = \"\"\"x\"\"\"\"\"\nb = 1\n", 0, 0},  // two quotes before the closing three
      {"a = \"\\\"\xc3\xa9\"\n", 0, 0},          // escaped quote stays in the string
      {"\xEF\xBB\xBF"
       "a = 1\n",
       0, 0},  // byte order mark
      {"\xc3\xa9 = 1\n", 1, 1},
      {"[t]\na = 1\xc2\xa1\n", 2, 6},
      {"a = \"x\" \xc3\xa9\n", 1, 9},
      {"a = 'x'\n# c\n[b\xcf\x94]\n", 3, 3},
      {"a = \"\"\"x\"\"\"\"\"\xc3\xa9\n", 1, 14},
      {"a = \"\"\"x \\  \n   \xc3\xa9\"\"\"\n", 2, 4},  // right after a line continuation
      {"a = \"\"\"x \\ \xc3\xa9\"\"\"\n", 1, 12},       // a backslash, blanks, then no line end
      {"a = \"x\\\xc3\xa9\"\n", 1, 8},                  // not an escape
      {"a = \"x\\\\\xc3\xa9\"\n", 0, 0},                // an escaped backslash
      {"a = '\xc3\xa9\nb \xc3\xa9", 2, 3},              // an unclosed string ends at the line
      {"a.'\xc3\xa9' = 1\n[\"\xc3\xa9\".b]\nx = [ 'a', # c\n  \"\xc3\xa9\" ]\ny = { k = '\xc3\xa9' "
       "}\n",
       0, 0},
      // Found by fuzzing: a quote inside a bare value opens no string for the TOML library.
      {"description =0'Pret[\x1c\xcf\xb6ttty'\n", 1, 22},
      {"a = \"x\" \"\xc3\xa9\"\n", 1, 10},
      {std::string("m=4W\0\"[\x1c\xcb\xba"
                   "E",
                   11),
       1, 9},                               // a NUL is no line start
      {"x = 8.'\xc3\xa9'\n", 1, 8},         // a dot in a value opens nothing
      {"x = [\n  8.'\xc3\xa9' ]\n", 2, 6},  // not on an array's next line either
      {"x = [\n  '\xc3\xa9' ]\n[a.\"\xc3\xa9\"]\nb.'\xc3\xa9' = 1\n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto at = FindNonAsciiOutsideStrings(c.text);
    if (c.line == 0) {
      EXPECT_FALSE(at) << at->line << ":" << at->column;
    } else {
      ASSERT_TRUE(at);
      EXPECT_EQ(at->line, c.line);
      EXPECT_EQ(at->column, c.column);
    }
  }
}

}  // namespace
}  // namespace torvane
