// Reading records: member lookup, zero values for missing and null members, typed errors.
#include "json/record.hpp"

#include <fmt/core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::json {
namespace {

// Names what was found, where, and what belonged there, so each case can check all three.
Error describe(const Value& got, std::string_view path, Type want) {
  return Error(fmt::format("{} at {} wants {}", TypeName(got.type()), path, TypeName(want)));
}

constexpr RecordReader kReader(describe);

Value parse(std::string_view text) {
  auto doc = Parse(text);
  EXPECT_TRUE(doc) << text;
  return doc ? OwnedCopy(*doc) : Value();
}

TEST(Record, FieldFollowsTheMemberRules) {
  struct Case {
    std::string_view doc, name;
    const char* want;  // the string found, or nullptr for none
  };
  const Case cases[] = {
      {R"({"a":"1"})", "a", "1"},
      {R"({"A":"1"})", "a", "1"},
      {R"({"a":"exact","A":"other"})", "A", "other"},
      {R"({"a":"first","a":"last"})", "a", "last"},
      {R"({"A":"upper","a":"exact"})", "a", "exact"},
      {R"({"a":null})", "a", nullptr},
      {R"({"b":"1"})", "a", nullptr},
      {R"(["a"])", "a", nullptr},
  };
  for (const auto& c : cases) {
    Value doc = parse(c.doc);
    const Value* v = Field(doc, c.name);
    if (c.want == nullptr) {
      EXPECT_EQ(v, nullptr) << c.doc;
    } else {
      ASSERT_NE(v, nullptr) << c.doc;
      EXPECT_EQ(v->AsString(), c.want) << c.doc;
    }
  }
}

TEST(Record, ReadsStringsAndBooleansOrSaysWhyNot) {
  struct Case {
    std::string_view doc;
    std::string want_text;
    bool want_flag;
    std::string error;  // empty when both members read
  };
  const Case cases[] = {
      {R"({"s":"hi","b":true})", "hi", true, ""},
      {R"({"S":"hi","B":false})", "hi", false, ""},
      // Missing and null members keep what the record held.
      {R"({})", "keep", true, ""},
      {R"({"s":null,"b":null})", "keep", true, ""},
      {R"({"s":"","b":false})", "", false, ""},
      {R"({"s":1})", "keep", true, "number at s wants string"},
      {R"({"s":["x"]})", "keep", true, "array at s wants string"},
      {R"({"s":"ok","b":"true"})", "ok", true, "string at b wants bool"},
      {R"({"s":"ok","b":0})", "ok", true, "number at b wants bool"},
  };
  for (const auto& c : cases) {
    Value doc = parse(c.doc);
    std::string text = "keep";
    bool flag = true;
    Status st = kReader.String(Field(doc, "s"), "s", text);
    if (st) st = kReader.Bool(Field(doc, "b"), "b", flag);
    EXPECT_EQ(st ? "" : st.error().Message(), c.error) << c.doc;
    EXPECT_EQ(text, c.want_text) << c.doc;
    EXPECT_EQ(flag, c.want_flag) << c.doc;
  }
}

TEST(Record, ReadsArraysOfStrings) {
  struct Case {
    std::string_view doc;
    std::vector<std::string> want;
    std::string error;  // when set, `want` is not checked
  };
  const Case cases[] = {
      {R"({"l":["a","b"]})", {"a", "b"}, ""},
      // A read array replaces what was there; null items read as empty strings.
      {R"({"l":[]})", {}, ""},
      {R"({"l":["a",null,"c"]})", {"a", "", "c"}, ""},
      {R"({})", {"old"}, ""},
      {R"({"l":null})", {"old"}, ""},
      {R"({"l":"a"})", {}, "string at list wants array"},
      {R"({"l":["a",2]})", {}, "number at list wants string"},
      {R"({"l":[{}]})", {}, "object at list wants string"},
  };
  for (const auto& c : cases) {
    Value doc = parse(c.doc);
    std::vector<std::string> list = {"old"};
    Status st = kReader.Strings(Field(doc, "l"), "list", list);
    EXPECT_EQ(st ? "" : st.error().Message(), c.error) << c.doc;
    if (st) {
      EXPECT_EQ(list, c.want) << c.doc;
    }
  }
}

}  // namespace
}  // namespace torvane::json
