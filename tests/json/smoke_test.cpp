/*
 * Parses a small document with nested and empty containers, compares the indented text written
 * back with the exact expected bytes, and checks the error for a trailing comma.
 */
#include <gtest/gtest.h>
#include "json/json.hpp"
using namespace torvane::json;
TEST(Smoke, RoundTrip) {
  auto v = Parse(R"({"a": [1, 2.5, "x\u00e9<"], "b": {}, "c": [], "d": null, "e": true})");
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(Write(*v), "{\n  \"a\": [\n    1,\n    2.5,\n    \"x\xc3\xa9\\u003c\"\n  ],\n  \"b\": {},\n  \"c\": [],\n  \"d\": null,\n  \"e\": true\n}");
  auto bad = Parse("[1,]");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid character ']' looking for beginning of value at offset 3");
}
