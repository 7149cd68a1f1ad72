/*
 * Checks reading, counting and writing UTF-8 at the edges of the format. Decoding gives a code
 * point, its size in bytes and a validity flag; bad input gives the replacement character with
 * size 1, so a caller that advances by the size moves on by one byte. Counting follows the same
 * rule, and encoding is checked by decoding what it wrote.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace torvane::utf8 {
namespace {

TEST(Utf8, DecodesEachFormAndRefusesWhatIsNotUtf8) {
  struct Case {
    std::string label, in;
    char32_t cp;
    uint32_t size;
    bool valid;
  };
  // A literal U+FFFD decodes to the same code point as bad input, so the valid flag and the size
  // of 3 tell them apart. Overlong forms are refused even when their bits make sense: E0 9F BF
  // would give U+07FF, which fits in two bytes.
  const Case cases[] = {
      {"ASCII", "a", U'a', 1, true},
      {"NUL", std::string(1, '\0'), 0, 1, true},
      {"two bytes", "\xc3\xa9", 0xE9, 2, true},
      {"three bytes", "\xe2\x9c\x93", 0x2713, 3, true},
      {"four bytes", "\xf0\x9f\xa6\xab", 0x1F9AB, 4, true},
      {"last scalar", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4, true},
      {"literal U+FFFD", "\xef\xbf\xbd", kReplacement, 3, true},
      {"stray continuation", "\x80", kReplacement, 1, false},
      {"overlong two", "\xc0\xaf", kReplacement, 1, false},
      {"overlong C1 lead", "\xc1\xbf", kReplacement, 1, false},
      {"overlong three", "\xe0\x9f\xbf", kReplacement, 1, false},
      {"overlong four", "\xf0\x8f\xbf\xbf", kReplacement, 1, false},
      {"surrogate", "\xed\xa0\x80", kReplacement, 1, false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", kReplacement, 1, false},
      {"lead F5", "\xf5\x80\x80\x80", kReplacement, 1, false},
      {"truncated", "\xe2\x9c", kReplacement, 1, false},
      {"bad continuation", "\xe2\x28\xa1", kReplacement, 1, false},
      {"lead FF", "\xff", kReplacement, 1, false},
  };
  for (const auto& c : cases) {
    Rune r = Decode(c.in, 0);
    EXPECT_EQ(r.cp, c.cp) << c.label;
    EXPECT_EQ(r.size, c.size) << c.label;
    EXPECT_EQ(r.valid, c.valid) << c.label;
    EXPECT_EQ(IsValid(c.in), c.valid) << c.label;
  }
}

TEST(Utf8, DecodingStopsAtTheEndOfTheView) {
  // The bytes after the view complete the sequence, but they are not part of it.
  std::string_view whole = "\xe2\x9c\x93";
  EXPECT_FALSE(Decode(whole.substr(0, 2), 0).valid);
  EXPECT_TRUE(Decode(whole, 0).valid);
}

TEST(Utf8, CountsCodePointsAndEachInvalidByte) {
  EXPECT_EQ(Count(""), 0u);
  EXPECT_EQ(Count("abc"), 3u);
  // Ten bytes make six code points: three letters, one two-byte letter, a space and one four-byte
  // character.
  EXPECT_EQ(Count("caf\xc3\xa9 \xf0\x9f\xa6\xab"), 6u);
  EXPECT_EQ(Count("\xe2\x9c"), 2u);  // a truncated sequence is two bad bytes
  EXPECT_EQ(Count("a\xff"
                  "b"),
            3u);
}

TEST(Utf8, AppendEncodesWhatDecodeReads) {
  // The values sit on both sides of each change in length, such as 0x7FF with two bytes and 0x800
  // with three.
  for (char32_t cp : {U'\0', U'a', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                      char32_t{0xFFFD}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string s;
    Append(s, cp);
    Rune r = Decode(s, 0);
    EXPECT_TRUE(r.valid) << static_cast<uint32_t>(cp);
    EXPECT_EQ(r.cp, cp);
    EXPECT_EQ(r.size, s.size());
  }
}

}  // namespace
}  // namespace torvane::utf8
