/*
 * Checks Timestamp against RFC 3339 text: formatting, parsing back, refusing malformed input and
 * picking up the local zone. A value is built from Unix seconds, nanoseconds and an offset in
 * seconds east of UTC; the offset changes the wall-clock text, not the instant. The last test
 * changes TZ for the whole process and restores it at its end.
 */
#include "secrets/timestamp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace torvane::secrets {
namespace {

TEST(Timestamp, FormatsRFC3339WithFractionAndOffset) {
  struct Case {
    Timestamp t;
    std::string want;
  };
  // 1763325660 prints as 20:41 at offset 0 and as 21:41 at 3600. Trailing zeros of the fraction
  // are dropped, and nanoseconds count forward even before 1970: -1 s plus 500000000 ns is
  // 23:59:59.5.
  const std::vector<Case> cases = {
      {Timestamp(), "0001-01-01T00:00:00Z"},
      {Timestamp(0, 0, 0), "1970-01-01T00:00:00Z"},
      {Timestamp(1763325660, 123456789, 3600), "2025-11-16T21:41:00.123456789+01:00"},
      {Timestamp(1763325660, 120000000, 0), "2025-11-16T20:41:00.12Z"},
      {Timestamp(1763325660, 1, -19800), "2025-11-16T15:11:00.000000001-05:30"},
      {Timestamp(951782400, 0, 0), "2000-02-29T00:00:00Z"},
      {Timestamp(-1, 500000000, 0), "1969-12-31T23:59:59.5Z"},
      {Timestamp(253402300799, 0, 0), "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t.RFC3339(), c.want);
    auto back = ParseRFC3339(c.want);
    ASSERT_TRUE(back) << c.want << ": " << back.error().Message();
    EXPECT_EQ(*back, c.t) << c.want;
  }
  // The zero time is year 1, not the Unix epoch.
  EXPECT_TRUE(Timestamp().IsZero());
  EXPECT_FALSE(Timestamp(0, 0, 0).IsZero());
}

TEST(Timestamp, ParseKeepsTheOffsetOfTheText) {
  auto t = ParseRFC3339("2025-11-16T20:41:07.5+02:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->OffsetSeconds(), 7200);
  // 20:41:07 at +02:00 is 18:41:07 UTC.
  EXPECT_EQ(t->UnixSeconds(), 1763318467);
  EXPECT_EQ(t->Nanos(), 500000000);
  EXPECT_EQ(t->DateTimeMinutes(), "2025-11-16 20:41");
  EXPECT_EQ(t->Date(), "2025-11-16");
  // The same instant read in UTC shows other wall-clock fields.
  auto utc = ParseRFC3339("2025-11-16T18:41:07.5Z");
  ASSERT_TRUE(utc);
  EXPECT_EQ(utc->UnixSeconds(), t->UnixSeconds());
  EXPECT_EQ(utc->DateTimeMinutes(), "2025-11-16 18:41");
  // Digits beyond nanoseconds are dropped, not rounded.
  auto fine = ParseRFC3339("2025-11-16T18:41:07.1234567899Z");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->Nanos(), 123456789);
}

TEST(Timestamp, RejectsMalformedText) {
  for (const char* bad :
       {"", "2025-11-16", "2025-11-16T20:41:00", "2025-11-16 20:41:00Z", "2025-13-01T00:00:00Z",
        "2023-02-29T00:00:00Z", "2025-04-31T00:00:00Z", "2025-11-16T24:00:00Z",
        "2025-11-16T20:60:00Z", "2025-11-16T20:41:60Z", "2025-11-16T20:41:00.Z",
        "2025-11-16T20:41:00+0200", "2025-11-16T20:41:00+02:00x", "12025-11-16T20:41:00Z",
        "2025-11-16T20:41:00z", "2025-1a-16T20:41:00Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
  // The counterpart to the refused 2023-02-29: 2024 is a leap year.
  EXPECT_TRUE(ParseRFC3339("2024-02-29T00:00:00Z"));
}

TEST(Timestamp, NowCarriesTheLocalOffset) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv.
  std::string saved_tz = saved ? saved : "";
  ::setenv("TZ", "<+0530>-5:30", 1);
  ::tzset();
  Timestamp now = Timestamp::Now();
  // POSIX TZ counts west as positive, so -5:30 lies east: 5 * 3600 + 30 * 60 = 19800.
  EXPECT_EQ(now.OffsetSeconds(), 19800);
  EXPECT_NE(now.RFC3339().find("+05:30"), std::string::npos) << now.RFC3339();
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  Timestamp utc = Timestamp::Now();
  EXPECT_EQ(utc.OffsetSeconds(), 0);
  EXPECT_EQ(utc.RFC3339().back(), 'Z');
  // Unix seconds ignore the zone, so the later reading is not smaller.
  EXPECT_GE(utc.UnixSeconds(), now.UnixSeconds());
  if (saved) {
    ::setenv("TZ", saved_tz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace torvane::secrets
