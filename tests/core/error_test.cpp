/*
 * Checks that an error keeps its kind and its hint while further steps put text around it.
 * lookup() fails with a kind and load() wraps that failure, so the first test follows one error
 * from its source to the outer message. The other tests build errors directly to cover the
 * identity of kinds, formatted wrapping and hints.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include "core/error_format.hpp"

namespace torvane {
namespace {

const ErrorKind kTestKind{"thing not found"};
const ErrorKind kOtherKind{"other"};

Result<int> lookup(bool ok) {
  if (!ok) return Fail(kTestKind);
  return 7;
}

Result<int> load(bool ok) {
  auto v = lookup(ok);
  if (!v) return Wrap(v.error(), "failed to load config");
  return *v;
}

TEST(Error, WrapPrefixesStepsAndKeepsKind) {
  auto r = load(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to load config: thing not found");
  EXPECT_TRUE(Is(r.error(), kTestKind));
  EXPECT_FALSE(Is(r.error(), kOtherKind));
  auto twice = Error::Wrapped(r.error(), "outer");
  EXPECT_EQ(twice.Message(), "outer: failed to load config: thing not found");
  EXPECT_TRUE(Is(twice, kTestKind));
  EXPECT_EQ(*load(true), 7);
}

TEST(Error, KindsWithEqualTextStayDistinct) {
  // Kinds are told apart by identity, not by their words, so neither a second kind with equal text
  // nor an error made from plain text matches.
  static const ErrorKind same_text{"thing not found"};
  EXPECT_FALSE(Is(Error(kTestKind), same_text));
  EXPECT_FALSE(Is(Error("thing not found"), kTestKind));
}

TEST(Error, WrapFKeepsCauseAnywhereInText) {
  // The kind comes from the first argument; the cause's words are an ordinary format argument and
  // may stand anywhere.
  Status st = WrapF(Error(kTestKind), "invalid value for {}: {}", "url", "thing not found");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid value for url: thing not found");
  EXPECT_TRUE(Is(st.error(), kTestKind));
}

TEST(Error, HintStaysOutOfTheMessageAndSurvivesWrapping) {
  Error plain("no store");
  EXPECT_TRUE(plain.Hint().empty());

  Error hinted = Error(kTestKind).WithHint("run 'torvane secret init'");
  EXPECT_EQ(hinted.Message(), "thing not found");
  EXPECT_EQ(hinted.Hint(), "run 'torvane secret init'");
  EXPECT_TRUE(Is(hinted, kTestKind));

  Error wrapped = Error::Wrapped(hinted, "failed to open store");
  EXPECT_EQ(wrapped.Message(), "failed to open store: thing not found");
  EXPECT_EQ(wrapped.Hint(), "run 'torvane secret init'");
  EXPECT_TRUE(Is(wrapped, kTestKind));

  // The step that knows most about the situation speaks last and wins.
  Error outer = wrapped.WithHint("use --secret");
  EXPECT_EQ(outer.Hint(), "use --secret");
  // A new hint covers the older one without erasing it from the cause.
  EXPECT_EQ(outer.Cause().Hint(), "run 'torvane secret init'");
  EXPECT_EQ(Error().WithHint("x").Message(), "");
}

}  // namespace
}  // namespace torvane
