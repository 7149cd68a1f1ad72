/*
 * Checks parsing, formatting and Unix time conversion of RFC 3339 timestamps with tables of cases.
 * Parse gives a value or an error whose message is compared word for word. Format and UnixSeconds
 * work on that value, and FromUnix builds one from seconds, nanoseconds and an offset.
 */
#include "core/rfc3339.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace torvane::rfc3339 {
namespace {

TEST(RFC3339, FormatsWhatItParsesInItsNormalForm) {
  struct Case {
    std::string_view in, out;
  };
  // A zero offset has one output form, Z, whichever sign it came with. Trailing zeros of the
  // fraction go, so .120000000 becomes .12 and .000 vanishes with its point.
  const Case cases[] = {
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30-05:30", "2024-05-01T10:20:30-05:30"},
      {"2024-05-01T10:20:30+00:00", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30-00:00", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30.120000000Z", "2024-05-01T10:20:30.12Z"},
      {"2024-05-01T10:20:30.000Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30.000000001Z", "2024-05-01T10:20:30.000000001Z"},
      // Digits past the ninth are dropped, not rounded.
      {"2024-05-01T10:20:30.9999999999+01:00", "2024-05-01T10:20:30.999999999+01:00"},
      {"2024-02-29T23:59:59.5+23:59", "2024-02-29T23:59:59.5+23:59"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    auto t = Parse(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error().Message();
    EXPECT_EQ(Format(*t), c.out) << c.in;
  }
  // A default DateTime is the first day of year 1 in UTC, not the Unix epoch.
  EXPECT_EQ(Format(DateTime{}), "0001-01-01T00:00:00Z");
}

TEST(RFC3339, SaysWhatIsWrong) {
  struct Case {
    std::string_view in, why;
  };
  // 2023 is not divisible by 4, and 1900 is divisible by 100 but not by 400, so both lack 29
  // February. Second 60 is refused, so a leap second cannot be expressed.
  const Case cases[] = {
      {"", "not in RFC 3339 format"},
      {"2024-05-01", "not in RFC 3339 format"},
      {"2024-05-01 10:20:30Z", "not in RFC 3339 format"},
      {"2024-05-01t10:20:30Z", "not in RFC 3339 format"},
      {"24-05-01T10:20:30Z", "not in RFC 3339 format"},
      {"2024-1a-01T10:20:30Z", "not in RFC 3339 format"},
      {"2024-00-01T10:20:30Z", "month out of range"},
      {"2024-13-01T10:20:30Z", "month out of range"},
      {"2023-02-29T10:20:30Z", "day out of range"},
      {"1900-02-29T10:20:30Z", "day out of range"},
      {"2024-04-31T10:20:30Z", "day out of range"},
      {"2024-05-00T10:20:30Z", "day out of range"},
      {"2024-05-01T24:00:00Z", "hour out of range"},
      {"2024-05-01T10:60:00Z", "minute out of range"},
      {"2024-05-01T10:20:60Z", "second out of range"},
      {"2024-05-01T10:20:30.Z", "missing fraction digits"},
      {"2024-05-01T10:20:30", "missing zone offset"},
      {"2024-05-01T10:20:30z", "missing zone offset"},
      {"2024-05-01T10:20:30+0200", "malformed zone offset"},
      {"2024-05-01T10:20:30+02", "malformed zone offset"},
      {"2024-05-01T10:20:30+24:00", "zone offset out of range"},
      {"2024-05-01T10:20:30-01:60", "zone offset out of range"},
      {"2024-05-01T10:20:30Zjunk", "extra text after the zone offset"},
      {"2024-05-01T10:20:30+02:00x", "extra text after the zone offset"},
  };
  for (const auto& c : cases) {
    auto t = Parse(c.in);
    ASSERT_FALSE(t) << c.in;
    EXPECT_EQ(t.error().Message(), c.why) << c.in;
  }
}

TEST(RFC3339, ConvertsBetweenWallClockAndInstant) {
  struct Case {
    std::string_view text;
    int64_t unix_seconds;
  };
  // The first three rows are one instant written with three offsets. The two rows of 2000 lie
  // 951868800 - 951782400 = 86400 seconds apart, so 1 March directly follows 29 February.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1969-12-31T19:00:00-05:00", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2000-02-29T00:00:00Z", 951782400},
      {"2000-03-01T00:00:00Z", 951868800},
      {"2025-11-16T20:41:07+02:00", 1763318467},
      {"0001-01-01T00:00:00Z", -62135596800},
      {"9999-12-31T23:59:59Z", 253402300799},
  };
  for (const auto& c : cases) {
    auto t = Parse(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(UnixSeconds(*t), c.unix_seconds) << c.text;
    // The fields come back in the offset that was asked for.
    EXPECT_EQ(FromUnix(c.unix_seconds, t->nanos, t->offset_seconds), *t) << c.text;
  }
}

TEST(RFC3339, ShowsOffsetsInWholeMinutes) {
  struct Case {
    int offset_seconds;
    std::string_view want;
  };
  // 5430 seconds are 1 h 30 min 30 s: the clock reads 01:30:30 but the offset prints as +01:30, so
  // this text names an instant 30 seconds after the epoch. Negative offsets are cut toward zero,
  // giving -01:30 and not -01:31.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {3600, "1970-01-01T01:00:00+01:00"},
      {-19800, "1969-12-31T18:30:00-05:30"},
      // Seconds of an offset are not shown (the wall clock still counts them).
      {5430, "1970-01-01T01:30:30+01:30"},
      {-5430, "1969-12-31T22:29:30-01:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(FromUnix(0, 0, c.offset_seconds)), c.want);
}

}  // namespace
}  // namespace torvane::rfc3339
