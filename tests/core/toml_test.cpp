#include "core/toml.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/toml_text.hpp"

namespace torvane {
namespace {

// Constant evaluation refuses undefined behaviour, so these fail to compile if the library's
// unreachable default comes back: one code point from each range its table misses.
static_assert(!toml::impl::is_non_ascii_horizontal_whitespace(U'\u00A1'));
static_assert(!toml::impl::is_non_ascii_horizontal_whitespace(U'\u03D4'));
static_assert(!toml::impl::is_non_ascii_horizontal_whitespace(U'\u0499'));
static_assert(!toml::impl::is_non_ascii_horizontal_whitespace(U'\u2D70'));
static_assert(!toml::impl::is_non_ascii_horizontal_whitespace(U'\uFEFE'));
static_assert(toml::impl::is_non_ascii_horizontal_whitespace(U'\u3000'));

TEST(TomlLibrary, NonAsciiWhitespaceIsExactlyTheUnicodeSet) {
  auto expected = [](char32_t c) {
    return c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
           c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(toml::impl::is_non_ascii_horizontal_whitespace(c), expected(c))
        << std::hex << static_cast<uint32_t>(c);
  }
}

// Inputs found by fuzzing that reached the library's unreachable default: each is a syntax
// error with a position now (the sanitizer build proves no undefined behaviour is left).
TEST(TomlLibrary, FuzzFindingsAreSyntaxErrors) {
  const std::string inputs[] = {
      "[alias-]\n[alias.json\xcf\x94\x65ys]\n",
      "description =0'Pret[\x1c\xcf\xb6ttty'\n",
      std::string("m=4W\0\"[\x1c\xcb\xba\x45", 11),
      "88888=8___.t.'_______asi.k____\xce\x9f\xa0\xa0\xd2\xd1\x45",
      "8=10:1800='[[[[0\xc6\x9d[[usdem58s.",
      "x = 1\xc2\xa1\n",
  };
  for (const auto& text : inputs) {
    SCOPED_TRACE(text);
    try {
      (void)toml::parse(text);
      ADD_FAILURE() << "parsed";
    } catch (const toml::parse_error& e) {
      EXPECT_GE(e.source().begin.line, 1U);
      EXPECT_FALSE(std::string(e.description()).empty());
    }
  }
  // The same characters inside strings and comments are text like any other.
  auto doc = toml::parse("a = \"\xcf\x94\xc2\xa1\" # \xc6\x9d\nb = '\xd2\x91'\n");
  EXPECT_EQ(doc["a"].value_or(std::string()), "\xcf\x94\xc2\xa1");
}

TEST(AppendTomlBasicString, EscapesWhatTomlRequires) {
  std::string out;
  AppendTomlBasicString(out, "a\"b\\c\b\t\n\f\r\x01\x7f\xc3\xa9");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u007F\xc3\xa9\"");
  auto doc = toml::parse("k = " + out);
  EXPECT_EQ(doc["k"].value_or(std::string()), "a\"b\\c\b\t\n\f\r\x01\x7f\xc3\xa9");
}

}  // namespace
}  // namespace torvane
