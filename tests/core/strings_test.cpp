/*
 * Checks the byte-wise text helpers: trimming, ASCII case handling, splitting and joining. The
 * tables pin down that bytes outside ASCII pass through unchanged and that Split keeps empty
 * parts, which is what lets Join rebuild the text.
 */
#include "core/strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace torvane::strings {
namespace {

TEST(Strings, TrimRemovesOnlyTheGivenBytesAtTheEnds) {
  struct Case {
    std::string_view in;
    std::string_view chars;
    std::string_view left, right, both;
  };
  // The views with a NUL carry an explicit length, since building one from a plain literal would
  // stop at the NUL. The bytes c2 a0 are a UTF-8 no-break space, which kAsciiSpace does not cover.
  const Case cases[] = {
      {"", kAsciiSpace, "", "", ""},
      {" \t\n\v\f\r", kAsciiSpace, "", "", ""},
      {"  a b  ", kAsciiSpace, "a b  ", "  a b", "a b"},
      {"\r\nvalue\r\n", kAsciiSpace, "value\r\n", "\r\nvalue", "value"},
      {"word", kAsciiSpace, "word", "word", "word"},
      // Bytes outside the set stay, even when they look like space.
      {"\r a \r", " \t", "\r a \r", "\r a \r", "\r a \r"},
      {"\xc2\xa0x\xc2\xa0", kAsciiSpace, "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0",
       "\xc2\xa0x\xc2\xa0"},
      {"--x-y--", "-", "x-y--", "--x-y", "x-y"},
      // A NUL inside the text is an ordinary byte.
      {std::string_view(" a\0b ", 5), kAsciiSpace, std::string_view("a\0b ", 4),
       std::string_view(" a\0b", 4), std::string_view("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimLeft(c.in, c.chars), c.left) << "'" << c.in << "'";
    EXPECT_EQ(TrimRight(c.in, c.chars), c.right) << "'" << c.in << "'";
    EXPECT_EQ(Trim(c.in, c.chars), c.both) << "'" << c.in << "'";
  }
}

TEST(Strings, LowerCaseTouchesOnlyAsciiLetters) {
  struct Case {
    std::string_view in, want;
  };
  // Only A to Z change. In the UTF-8 row the T between two capital E-acutes is lowered, while the
  // c3 89 pairs around it stay.
  const Case cases[] = {
      {"", ""},
      {"ABCXYZ abcxyz", "abcxyz abcxyz"},
      // The bytes around the letter range: @ [ ` { stay.
      {"@[`{09_-", "@[`{09_-"},
      // UTF-8 upper-case letters are not ASCII letters: their bytes stay.
      {"\xc3\x89T\xc3\x89", "\xc3\x89t\xc3\x89"},
      {"\xff\x80Z", "\xff\x80z"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLower(c.in), c.want) << c.in;
}

TEST(Strings, EqualFoldComparesAsciiWithoutCase) {
  struct Case {
    std::string_view a, b;
    bool want;
  };
  // "chunke" tests a differing length and "chunkee" a differing last byte at equal length. The
  // bracket and brace also differ by just 0x20, so blindly masking that bit would wrongly match
  // them.
  const Case cases[] = {
      {"", "", true},
      {"Content-Length", "content-length", true},
      {"LOCALHOST", "localhost", true},
      {"chunked", "chunke", false},
      {"chunked", "chunkee", false},
      // '@' and '`' differ by the case bit but are not letters.
      {"@", "`", false},
      {"[", "{", false},
      {"\xc3\x89", "\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " / " << c.b;
    // Swapping the arguments catches a comparison that looks at the length of one side only.
    EXPECT_EQ(EqualFold(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(Strings, JoinAndSplitAreInverse) {
  struct Case {
    std::string text;
    char sep;
    std::vector<std::string> parts;
  };
  // Split gives one part more than there are separators: "a,,b," has three commas and so four
  // parts, and empty text gives one empty part.
  const Case cases[] = {
      {"", ',', {""}},
      {"a", ',', {"a"}},
      {"a,b,c", ',', {"a", "b", "c"}},
      {",", ',', {"", ""}},
      {"a,,b,", ',', {"a", "", "b", ""}},
      {" a , b ", ',', {" a ", " b "}},
      {"x y", ' ', {"x", "y"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Split(c.text, c.sep), c.parts) << "'" << c.text << "'";
    // The separator is a lone char with no terminator, so the view needs its length of 1.
    EXPECT_EQ(Join(c.parts, std::string_view(&c.sep, 1)), c.text) << "'" << c.text << "'";
  }
}

TEST(Strings, JoinTakesSeparatorsOfAnyLength) {
  struct Case {
    std::vector<std::string> items;
    std::string_view sep, want;
  };
  // Joining cannot always be undone: no items at all, and two empty items with an empty separator,
  // both give empty text.
  const Case cases[] = {
      {{}, ", ", ""},
      {{"a"}, ", ", "a"},
      {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"x", "y"}, "> <", "x> <y"},
      {{"", ""}, "", ""},
      {{"a", "b"}, "", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Join(c.items, c.sep), c.want) << c.want;
}

}  // namespace
}  // namespace torvane::strings
