// The reader: values, zero-copy strings, the string fast path at every offset, errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json.hpp"

namespace torvane::json {
namespace {

// Compares addresses, not characters: a decoded copy may hold the same text and still lie outside
// the source buffer.
bool pointsInto(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

TEST(Parse, ReadsEveryKindOfValue) {
  // Has to outlive v, since strings without escapes are views into this buffer.
  std::string text = R"( {"s": "plain", "e": "a\"b\\c\/d\b\f\n\r\t\u00e9\ud83d\ude00",
    "n": -12.5e+2, "i": 42, "t": true, "f": false, "z": null, "a": [1, [], {}], "o": {"k": []}} )";
  auto v = Parse(text);
  ASSERT_TRUE(v) << v.error().Message();
  ASSERT_TRUE(v->IsObject());
  EXPECT_EQ(v->AsObject().size(), 9u);
  EXPECT_EQ(v->Find("s")->AsString(), "plain");
  EXPECT_EQ(v->Find("e")->AsString(), "a\"b\\c/d\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(v->Find("n")->NumberText(), "-12.5e+2");
  EXPECT_EQ(v->Find("n")->AsDouble(), -1250.0);
  int64_t i = 0;
  EXPECT_TRUE(v->Find("i")->AsInt64(i));
  EXPECT_EQ(i, 42);
  EXPECT_TRUE(v->Find("t")->AsBool());
  // The type is checked first because AsBool alone proves little: an accessor of the wrong type
  // would give false as well.
  EXPECT_TRUE(v->Find("f")->IsBool());
  EXPECT_FALSE(v->Find("f")->AsBool());
  EXPECT_TRUE(v->Find("z")->IsNull());
  const auto& a = v->Find("a")->AsArray();
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(a[1].IsArray());
  EXPECT_TRUE(a[1].AsArray().empty());
  EXPECT_TRUE(a[2].IsObject());
  EXPECT_TRUE(v->Find("o")->Find("k")->IsArray());
  // Accessors of the wrong type give zero values.
  EXPECT_EQ(v->Find("s")->AsDouble(), 0);
  EXPECT_EQ(v->Find("i")->AsString(), "");
  EXPECT_TRUE(v->Find("s")->AsArray().empty());
  // Find on a value that is not an object gives nullptr, the same answer as for a missing key.
  EXPECT_EQ(v->Find("s")->Find("x"), nullptr);
}

TEST(Parse, StringsWithoutEscapesPointIntoTheSource) {
  std::string text = R"({"plain": "abc )"
                     "\xC3\xA9"
                     R"(", "escaped": "a\nb", "k\u0065y": 1})";
  auto v = Parse(text);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_TRUE(pointsInto(v->Find("plain")->AsString(), text));
  EXPECT_TRUE(pointsInto(v->AsObject()[0].name(), text));
  EXPECT_EQ(v->Find("escaped")->AsString(), "a\nb");
  EXPECT_FALSE(pointsInto(v->Find("escaped")->AsString(), text));
  EXPECT_EQ(v->AsObject()[2].name(), "key");
  // A copy of the tree keeps its decoded strings valid after the original is gone.
  Value copy;
  {
    // The string holds a decoded tab, so its bytes are not in the source text. They must stay
    // alive through the copy once tmp is destroyed at the closing brace.
    auto tmp = Parse(R"(["x\ty"])");
    copy = *tmp;
  }
  EXPECT_EQ(copy.AsArray()[0].AsString(), "x\ty");
}

// The vector scan handles 16-, 32- and 128-byte blocks: put each kind of special byte at
// every position of strings long enough to cross all of them.
TEST(Parse, SpecialBytesAtEveryOffsetOfLongStrings) {
  struct Special {
    std::string raw;      // as written in the JSON text
    std::string decoded;  // expected value, or empty for an error
    const char* error;    // expected start of the message
  };
  // Raw 0x7F is accepted, since JSON bars only control bytes below 0x20. The three invalid
  // sequences fail for different reasons: a lead byte with no continuation, an encoded surrogate
  // (U+D800), and an overlong form of NUL.
  const Special specials[] = {
      {"\\n", "\n", nullptr},
      {"\\u0041", "A", nullptr},
      {"\\\"", "\"", nullptr},
      {"\xC3\xA9", "\xC3\xA9", nullptr},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", nullptr},
      {"\x01", "", "unexpected byte 0x01 in a string"},
      {"\x7F", "\x7F", nullptr},
      {"\xC3", "", "invalid UTF-8 in string"},
      {"\xED\xA0\x80", "", "invalid UTF-8 in string"},
      {"\xC0\x80", "", "invalid UTF-8 in string"},
  };
  for (const auto& sp : specials) {
    // Lengths one short of 16, 32, 64 and 128 let the inserted bytes fill or cross a block edge, 0
    // leaves the special bytes alone in the string, and 200 adds a tail after a full 128-byte
    // block. pos runs up to len itself, so the sequence also comes right before the closing quote.
    for (size_t len : {0u, 15u, 31u, 63u, 127u, 200u}) {
      for (size_t pos = 0; pos <= len; ++pos) {
        std::string body(len, 'x');
        body.insert(pos, sp.raw);
        std::string text = "[\"" + body + "\"]";
        auto v = Parse(text);
        if (sp.error == nullptr) {
          ASSERT_TRUE(v) << sp.raw << " at " << pos << ": " << v.error().Message();
          std::string want(len, 'x');
          want.insert(pos, sp.decoded);
          ASSERT_EQ(v->AsArray()[0].AsString(), want) << sp.raw << " at " << pos;
        } else {
          ASSERT_FALSE(v) << sp.raw << " at " << pos;
          // The bracket and the quote take up the first two bytes, so a bad byte at pos 5 is
          // reported at offset 7. For a multi-byte sequence the offset is that of its first byte.
          std::string want = std::string(sp.error) + " at offset " + std::to_string(2 + pos);
          ASSERT_EQ(v.error().Message(), want);
        }
      }
    }
  }
}

// Offsets count bytes from 0, and input that ends too early is reported at its length, as with
// "tru" at 3. A bad hex digit is reported at the digit itself, but a surrogate error at the
// backslash that starts the escape. "01" fails after the document, because "0" is already a
// complete number.
TEST(Parse, ErrorsNameTheProblemAndOffset) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input at offset 0"},
      {"  ", "unexpected end of JSON input at offset 2"},
      {"[1,]", "unexpected ']' where a value should start at offset 3"},
      {"{\"a\":1,}", "unexpected '}' where an object key should start at offset 7"},
      {"{\"a\" 1}", "unexpected '1' after an object key at offset 5"},
      {"{\"a\":1 \"b\":2}", "unexpected '\"' after an object member at offset 7"},
      {"[1 2]", "unexpected '2' after an array element at offset 3"},
      {"[1] x", "unexpected 'x' after the end of the document at offset 4"},
      {"01", "unexpected '1' after the end of the document at offset 1"},
      {"-", "unexpected end of JSON input at offset 1"},
      {"-a", "unexpected 'a' in a number at offset 1"},
      {"1.", "unexpected end of JSON input at offset 2"},
      {"1.e3", "unexpected 'e' after the decimal point of a number at offset 2"},
      {"1e+", "unexpected end of JSON input at offset 3"},
      {"tru", "unexpected end of JSON input at offset 3"},
      {"nul1", "unexpected '1' in null at offset 3"},
      {"\"abc", "unexpected end of JSON input at offset 4"},
      {"\"\\x\"", "unexpected 'x' in an escape sequence at offset 2"},
      {"\"\\u12G4\"", "unexpected 'G' in a \\u escape at offset 5"},
      {"\"\\ud800\"", "lone high surrogate in \\u escape at offset 1"},
      {"\"\\udc00\"", "lone low surrogate in \\u escape at offset 1"},
      {"\"\\ud800\\u0041\"",
       "high surrogate not followed by a low surrogate in \\u escape at offset 1"},
      {"\xEF\xBB\xBF{}", "unexpected byte 0xef where a value should start at offset 0"},
      {"[\"a\tb\"]", "unexpected byte 0x09 in a string at offset 3"},
      {"{'a':1}", "unexpected '\\'' where an object key should start at offset 1"},
      {"[1]\0", "unexpected byte 0x00 after the end of the document at offset 3"},
  };
  for (const auto& c : cases) {
    std::string text(c.text);
    // Building the string from a char pointer stops at the first NUL, so the last case arrives as
    // "[1]". The byte is put back for the case whose message names 0x00.
    if (std::string_view(c.message).find("0x00") != std::string_view::npos) text.push_back('\0');
    auto v = Parse(text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().Message(), c.message) << c.text;
  }
}

// The limit is inclusive: 512 levels parse, and the 513th opening bracket, at offset 512, is the
// one reported. Objects count towards the same limit as arrays.
TEST(Parse, NestingLimitIs512) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Parse(nested(512)));
  auto v = Parse(nested(513));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "exceeded max depth of 512 at offset 512");
  std::string objects;
  for (int i = 0; i < 513; ++i) objects += "{\"a\":";
  auto o = Parse(objects + "1" + std::string(513, '}'));
  ASSERT_FALSE(o);
  EXPECT_NE(o.error().Message().find("exceeded max depth"), std::string::npos);
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_FALSE(Parse(std::string(1000000, '[')));
}

// AsInt64 goes by the value and not the spelling, so "1.50e1" gives 15 while "1.5" is refused. It
// must work from the text: 9007199254740993 has no exact double and reads as ...992 there, yet the
// integer comes out exact. "1e-400" becomes 0 as a double but is still not an integer.
TEST(Parse, NumbersKeepTheirText) {
  struct Case {
    const char* text;
    double value;
    bool integral;
    int64_t integer;
  };
  const Case cases[] = {
      {"0", 0, true, 0},
      {"-0", 0, true, 0},
      {"1E3", 1000, true, 1000},
      {"-0.50", -0.5, false, 0},
      {"1.0", 1, true, 1},
      {"9223372036854775807", 9223372036854775807.0, true, INT64_MAX},
      {"-9223372036854775808", -9223372036854775808.0, true, INT64_MIN},
      {"9223372036854775808", 9223372036854775808.0, false, 0},
      {"1e19", 1e19, false, 0},
      {"123456789012345678901234567890", 1.2345678901234568e29, false, 0},
      {"1e-400", 0, false, 0},
      {"1.50e1", 15, true, 15},
      {"0.0e999999999999999999999", 0, true, 0},
      {"9007199254740993.0", 9007199254740992.0, true, 9007199254740993},
      {"1.5", 1.5, false, 0},
      {"-92233720368547758.08e2", -9223372036854775808.0, true, INT64_MIN},
      // Exponents at the ends of int64: no overflow while scaling.
      {"10e9223372036854775807", std::numeric_limits<double>::infinity(), false, 0},
      {"-10e9223372036854775807", -std::numeric_limits<double>::infinity(), false, 0},
      {"10e-9223372036854775808", 0, false, 0},
      {"0e9223372036854775807", 0, true, 0},
      {"100e-2", 1, true, 1},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->NumberText(), c.text);
    // Negative zero compares equal to 0, so the sign of "-0" is not tested here, whereas the sign
    // of an infinity is.
    EXPECT_EQ(v->AsDouble(), c.value) << c.text;
    // No case expects -1, so a call that reports success without storing a result fails the
    // comparison below.
    int64_t i = -1;
    EXPECT_EQ(v->AsInt64(i), c.integral) << c.text;
    if (c.integral) {
      EXPECT_EQ(i, c.integer) << c.text;
    }
  }
  // Out of a double's range: still valid JSON, read as infinity.
  auto huge = Parse("-1e400");
  ASSERT_TRUE(huge);
  EXPECT_TRUE(std::isinf(huge->AsDouble()));
  // The writer gives back the stored text; the double is infinite here, and JSON has no way to
  // write that.
  EXPECT_EQ(Write(*huge), "-1e400");
}

// An exact match wins even over later variants in other letter cases, and among equals the last
// one counts. "nAmE" matches nothing exactly, so all four spellings compete and the fourth member,
// "d", is taken. A prefix such as "othe" does not match.
TEST(Find, LastExactMatchThenLastCaseInsensitiveMatch) {
  auto v = Parse(R"({"Name": "a", "name": "b", "NAME": "c", "name": "d", "Other": 1, "OTHER": 2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Find("name")->AsString(), "d");  // last exact
  EXPECT_EQ(v->Find("Name")->AsString(), "a");  // exact beats later case variants
  EXPECT_EQ(v->Find("nAmE")->AsString(), "d");  // no exact: last case-insensitive
  EXPECT_EQ(v->Find("other")->AsDouble(), 2);
  EXPECT_EQ(v->Find("othe"), nullptr);
  EXPECT_EQ(v->Find(""), nullptr);
  EXPECT_EQ(v->AsObject().size(), 6u);  // duplicates are kept in document order
}

// A missing key gives a null pointer, a JSON null gives a pointer to a value, so callers can tell
// them apart.
TEST(Find, NullAbsentAndEmptyStayDistinct) {
  auto v = Parse(R"({"null": null, "empty": [], "list": ["x"]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Find("absent"), nullptr);
  ASSERT_NE(v->Find("null"), nullptr);
  EXPECT_TRUE(v->Find("null")->IsNull());
  // The type check is needed beside the one for emptiness, because AsArray on a value of another
  // type gives an empty list too.
  EXPECT_TRUE(v->Find("empty")->IsArray());
  EXPECT_TRUE(v->Find("empty")->AsArray().empty());
  EXPECT_EQ(v->Find("list")->AsArray().size(), 1u);
}

}  // namespace
}  // namespace torvane::json
