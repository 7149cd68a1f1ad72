/*
 * Tests date and time text by parsing it and formatting the result again, so one comparison covers
 * both directions. Other inputs must be refused outright, and the current time must carry the
 * offset of the zone set in the environment.
 */
#include "plugins/datetime.hpp"

#include <gtest/gtest.h>

namespace torvane::plugins {
namespace {

TEST(DateTime, KeepsTheOffsetAndNormalisesTheFraction) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},
           {"2024-05-01T10:20:30+02:00", "2024-05-01T10:20:30+02:00"},
           {"2024-05-01T10:20:30-05:30", "2024-05-01T10:20:30-05:30"},
           {"2024-05-01T10:20:30+00:00", "2024-05-01T10:20:30Z"},
           {"2024-05-01T10:20:30-00:00", "2024-05-01T10:20:30Z"},
           {"2024-05-01T10:20:30.120000000Z", "2024-05-01T10:20:30.12Z"},
           {"2024-05-01T10:20:30.000Z", "2024-05-01T10:20:30Z"},
           {"2024-05-01T10:20:30.123456789123+01:00", "2024-05-01T10:20:30.123456789+01:00"},
           {"2024-02-29T23:59:59.5Z", "2024-02-29T23:59:59.5Z"},
           {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
       }) {
    auto t = ParseRFC3339(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error().Message();
    // A zero offset of either sign becomes "Z", trailing zeros of the fraction go, and digits past
    // the ninth are cut: .123456789123 gives .123456789.
    EXPECT_EQ(FormatRFC3339(*t), c.out) << c.in;
  }
  EXPECT_EQ(FormatRFC3339(DateTime{}), "0001-01-01T00:00:00Z");
}

// Stricter than the RFC, which allows lower-case "t" and "z" and a leap second of 60. Day numbers
// follow the calendar: February 29 fails for 2023 but passes above for 2024.
TEST(DateTime, RejectsWhatIsNotRfc3339) {
  for (const char* bad : {"", "2024-05-01", "2024-05-01 10:20:30Z", "2024-05-01t10:20:30Z",
                          "2024-05-01T10:20:30z", "2024-05-01T10:20:30", "2024-13-01T10:20:30Z",
                          "2023-02-29T10:20:30Z", "2024-04-31T10:20:30Z", "2024-05-01T24:00:00Z",
                          "2024-05-01T10:60:00Z", "2024-05-01T10:20:60Z", "2024-05-01T10:20:30.Z",
                          "2024-05-01T10:20:30+0200", "2024-05-01T10:20:30+24:00",
                          "2024-05-01T10:20:30Zjunk", "24-05-01T10:20:30Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

TEST(DateTime, NowCarriesTheLocalOffset) {
  // POSIX zones count hours west of UTC as positive, so -5:30 means ahead of UTC, or +19800
  // seconds.
  setenv("TZ", "XST-5:30", 1);  // POSIX form: no zone files needed
  tzset();
  DateTime t = Now();
  EXPECT_EQ(t.offset_seconds, 5 * 3600 + 30 * 60);
  EXPECT_TRUE(FormatRFC3339(t).ends_with("+05:30"));
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace torvane::plugins
