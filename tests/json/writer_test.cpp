// The writer: Go MarshalIndent layout, string escaping, number text, value semantics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json.hpp"
#include "json/number.hpp"

namespace torvane::json {
namespace {

TEST(Write, IndentsLikeMarshalIndent) {
  Value root = Value::Object();
  root.Set("name", Value::String("demo"));
  // Set and Append return a reference to the element now in the tree, so filling list and inner
  // fills root. Both are complete before root gets its next member.
  auto& list = root.Set("list", Value::Array());
  list.Append(Value::Integer(1));
  list.Append(Value::Object());
  list.Append(Value::Array());
  auto& inner = list.Append(Value::Object());
  inner.Set("k", Value::Null());
  inner.Set("b", Value::Bool(true));
  root.Set("empty", Value::Object());
  root.Set("none", Value::Null());
  const char* want =
      "{\n"
      "  \"name\": \"demo\",\n"
      "  \"list\": [\n"
      "    1,\n"
      "    {},\n"
      "    [],\n"
      "    {\n"
      "      \"k\": null,\n"
      "      \"b\": true\n"
      "    }\n"
      "  ],\n"
      "  \"empty\": {},\n"
      "  \"none\": null\n"
      "}";
  EXPECT_EQ(Write(root), want);
  // A zero indent drops the line breaks and also the space after each colon.
  EXPECT_EQ(Write(root, {.indent = 0}),
            R"({"name":"demo","list":[1,{},[],{"k":null,"b":true}],"empty":{},"none":null})");
  EXPECT_EQ(Write(Value::Array()), "[]");
  EXPECT_EQ(Write(Value::String("x")), "\"x\"");
}

TEST(Write, EscapesStringsLikeEncodingJson) {
  struct Case {
    std::string in;
    const char* html;
    const char* plain;
  };
  const Case cases[] = {
      {"plain text", R"("plain text")", R"("plain text")"},
      {"\"\\/", R"("\"\\/")", R"("\"\\/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f)" "\x7f\"",
       R"("\u0000\u0001\u001f)" "\x7f\""},
      {"<a> & b", R"("\u003ca\u003e \u0026 b")", R"("<a> & b")"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\"", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")", R"("\u2028\u2029")"},
      {"a\xFF" "b\xC3", R"("a\ufffdb\ufffd")", R"("a\ufffdb\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},  // surrogate
      {"\xE2\x82" "a", R"("\ufffd\ufffda")", R"("\ufffd\ufffda")"},              // truncated
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    std::string html, plain;
    WriteString(html, c.in);
    // The third argument turns off the escaping of <, > and &. The other escapes stay.
    WriteString(plain, c.in, false);
    EXPECT_EQ(html, c.html);
    EXPECT_EQ(plain, c.plain);
  }
  // Long strings go through the vector scan: specials past the first blocks still count.
  std::string long_in(300, 'x');
  long_in[150] = '<';
  long_in[299] = '\n';
  std::string out;
  WriteString(out, long_in);
  // The 300 input bytes are 150 x's, the <, 148 more x's at 151 to 298, and the line feed in the
  // very last position.
  EXPECT_EQ(out, "\"" + std::string(150, 'x') + "\\u003c" + std::string(148, 'x') + "\\n\"");
}

TEST(Write, MemberNamesAreEscapedToo) {
  Value v = Value::Object();
  v.Set("a<b\"", Value::Integer(1));
  EXPECT_EQ(Write(v, {.indent = 0}), R"({"a\u003cb\"":1})");
}

TEST(Write, NumbersUseTheirSourceTextOrTheShortestForm) {
  // None of these would survive a trip through double unchanged: 1E3 and -0.50 would lose their
  // spelling, 1e400 would overflow, and the long integer would lose digits.
  auto parsed = Parse("[1E3, -0.50, 1e400, 12345678901234567890123]");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(Write(*parsed, {.indent = 0}), "[1E3,-0.50,1e400,12345678901234567890123]");

  struct Case {
    double d;
    const char* text;
  };
  // Numbers from 1e-6 up to just below 1e21 are written without an exponent, so 1e20 is spelled
  // out and 1e21 becomes 1e+21. Smaller ones such as 1e-7 get an exponent without a leading zero.
  // Negative zero keeps its sign. JSON has no form for NaN or infinity, so both become null.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {123456789.123, "123456789.123"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDouble(c.d), c.text) << c.d;
    EXPECT_EQ(Write(Value::Number(c.d)), c.text);
  }
  EXPECT_EQ(Write(Value::Integer(INT64_MIN)), "-9223372036854775808");
  int64_t i = 0;
  // INT64_MIN has no positive counterpart in int64, so code that negates first and adds the sign
  // later would overflow here.
  EXPECT_TRUE(Value::Integer(INT64_MIN).AsInt64(i));
  EXPECT_EQ(i, INT64_MIN);
}

TEST(Write, ParsedDocumentsWriteBackUnchangedInCanonicalForm) {
  // The text repeats the name a and spells a number as -1.50e3, so it comes back unchanged only if
  // duplicates, their order and number text are all kept. The escapes are decoded and then made
  // again.
  const char* canonical =
      "{\n"
      "  \"a\": [\n"
      "    \"x\\u003c\\n\\u2028\",\n"
      "    -1.50e3,\n"
      "    null\n"
      "  ],\n"
      "  \"a\": {}\n"
      "}";
  auto v = Parse(canonical);
  ASSERT_TRUE(v);
  EXPECT_EQ(Write(*v), canonical);
}

TEST(Value, CopiesAreIndependent) {
  Value a = Value::Object();
  a.Set("list", Value::Array()).Append(Value::Integer(1));
  Value b = a;
  b.Set("extra", Value::Bool(true));
  EXPECT_EQ(a.AsObject().size(), 1u);
  EXPECT_EQ(b.AsObject().size(), 2u);

  // Changing a nested container through a copy leaves the original alone.
  Value c = a;
  // Puts a copy of the list back under its own name and takes the reference Set returns, so the
  // append below goes to the list that c holds.
  Value& list = c.Set("list", *c.Find("list"));
  list.Append(Value::Integer(2));
  EXPECT_EQ(a.Find("list")->AsArray().size(), 1u);
  EXPECT_EQ(c.Find("list")->AsArray().size(), 2u);
}

TEST(Value, SetReplacesAndAddKeepsDuplicates) {
  Value v = Value::Object();
  v.Set("k", Value::Integer(1));
  v.Set("k", Value::Integer(2));
  EXPECT_EQ(v.AsObject().size(), 1u);
  EXPECT_EQ(v.Find("k")->AsDouble(), 2);
  // Add appends without looking for the name, so k is there twice and Find gives the later one, 3.
  v.Add("k", Value::Integer(3));
  EXPECT_EQ(v.AsObject().size(), 2u);
  EXPECT_EQ(v.Find("k")->AsDouble(), 3);
  v.Set("K", Value::Integer(4));  // a different exact name
  EXPECT_EQ(v.AsObject().size(), 3u);
  // K comes later but matches only without regard to case, so the exact k still wins.
  EXPECT_EQ(v.Find("k")->AsDouble(), 3);
  EXPECT_EQ(Write(v, {.indent = 0}), R"({"k":2,"k":3,"K":4})");
  // Building on a null value makes it the container asked for.
  Value n;
  n.Append(Value::String("x"));
  EXPECT_TRUE(n.IsArray());
  EXPECT_EQ(Value::String(std::string("owned")).AsString(), "owned");
}

TEST(Value, OwnedCopyOutlivesTheSourceText) {
  Value copy;
  {
    std::string text = R"({"k": ["plain", 1.50, {"n": null, "": true}], "k2": "x\ty"})";
    auto v = Parse(text);
    ASSERT_TRUE(v);
    copy = OwnedCopy(*v);
    // The new content has the same length and fits the existing buffer. A view that OwnedCopy had
    // left pointing at the source would show up as # characters in the output below.
    text.assign(text.size(), '#');  // the parsed tree's views now see garbage
  }
  EXPECT_EQ(Write(copy, {.indent = 0}), R"({"k":["plain",1.50,{"n":null,"":true}],"k2":"x\ty"})");
}

}  // namespace
}  // namespace torvane::json
