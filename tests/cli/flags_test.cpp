#include "cli/flags.hpp"

#include <gtest/gtest.h>

namespace torvane::cli {
namespace {

TEST(SplitCSV, Records) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  };
  // Empty input has no fields, but a quoted empty string is one empty field. Otherwise each comma
  // outside quotes adds a field, even at the end: "a," gives two. Spaces are kept, and a doubled
  // quote inside quotes stands for one.
  for (const auto& c : std::vector<Case>{
           {"", {}},
           {"a", {"a"}},
           {"a,b,c", {"a", "b", "c"}},
           {"a,,b", {"a", "", "b"}},
           {"a,", {"a", ""}},
           {",", {"", ""}},
           {" a , b", {" a ", " b"}},
           {"\"b,c\"", {"b,c"}},
           {"a,\"b,c\",d", {"a", "b,c", "d"}},
           {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
           {"\"\"", {""}},
       }) {
    auto got = SplitCSV(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(SplitCSV, MalformedQuotes) {
  struct Case {
    std::string in;
    std::string error;
  };
  // Columns count from 1. An unclosed quote is reported where it opens; in the last case the b
  // after the closing quote is column 4.
  for (const auto& c : std::vector<Case>{
           {"a\"b", "parse error on line 1, column 2: bare \" in non-quoted-field"},
           {"\"abc", "parse error on line 1, column 1: extraneous or missing \" in quoted-field"},
           {"\"a\"b", "parse error on line 1, column 4: extraneous or missing \" in quoted-field"},
       }) {
    auto got = SplitCSV(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().Message(), c.error) << c.in;
  }
}

TEST(FlagSet, DefaultsAndSet) {
  FlagSet fs;
  Flag& port = fs.Int("port", "p", 587, "server port");
  Flag& name = fs.String("name", "", "x", "name");
  Flag& on = fs.Bool("on", "o", true, "switch");
  EXPECT_EQ(port.string_value, "587");
  EXPECT_EQ(port.default_text, "587");
  EXPECT_EQ(name.string_value, "x");
  EXPECT_TRUE(on.bool_value);
  EXPECT_EQ(fs.Lookup("port"), &port);
  EXPECT_EQ(fs.LookupShort('o'), &on);
  EXPECT_EQ(fs.LookupShort('z'), nullptr);

  ASSERT_TRUE(FlagSet::Set(port, "-25"));
  EXPECT_EQ(port.string_value, "-25");
  EXPECT_TRUE(port.changed);
  auto too_big = FlagSet::Set(port, "99999999999");
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().Message(),
            "invalid argument \"99999999999\" for \"-p, --port\" flag: out of range (a whole "
            "number from -2147483648 to 2147483647)");
  EXPECT_EQ(port.string_value, "-25") << "a rejected value leaves the flag alone";
  ASSERT_TRUE(FlagSet::Set(on, "false"));
  EXPECT_FALSE(on.bool_value);
}

}  // namespace
}  // namespace torvane::cli
