#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace torvane::platform {
namespace {

// Sets TZ for one test (POSIX zone strings: no zone files needed) and puts it back after.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_ = tz;
  }
  void TearDown() override {
    if (had_tz_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  static void use(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  bool had_tz_ = false;
  std::string saved_;
};

TEST_F(LocalZone, LocalTimeFollowsTheZoneAndItsRules) {
  struct Case {
    const char* zone;
    int64_t unix_seconds;
    const char* want;
    int32_t offset;
  };
  const Case cases[] = {
      {"UTC0", 1763318467, "2025-11-16T18:41:07Z", 0},
      {"<+0530>-5:30", 1763318467, "2025-11-17T00:11:07+05:30", 19800},
      {"<-03>3", 0, "1969-12-31T21:00:00-03:00", -10800},
      // Summer time: the same zone has another offset in July than in January.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1704067200, "2024-01-01T01:00:00+01:00", 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1719792000, "2024-07-01T02:00:00+02:00", 7200},
  };
  for (const auto& c : cases) {
    use(c.zone);
    rfc3339::DateTime t = LocalTime(c.unix_seconds, 250000000);
    EXPECT_EQ(t.nanos, 250000000) << c.zone;
    t.nanos = 0;
    EXPECT_EQ(rfc3339::Format(t), c.want) << c.zone;
    EXPECT_EQ(rfc3339::UnixSeconds(t), c.unix_seconds) << c.zone;
    EXPECT_EQ(LocalUtcOffset(c.unix_seconds), c.offset) << c.zone;
  }
}

TEST_F(LocalZone, NowCarriesTheLocalOffsetAndTheClock) {
  use("<+0530>-5:30");
  rfc3339::DateTime now = LocalNow();
  int64_t clock = static_cast<int64_t>(std::time(nullptr));
  EXPECT_EQ(now.offset_seconds, 19800);
  // The same instant as the C clock: an offset applied twice or not at all is hours away.
  EXPECT_LT(std::llabs(rfc3339::UnixSeconds(now) - clock), 3600) << rfc3339::Format(now);
  EXPECT_GE(now.nanos, 0);
  EXPECT_LT(now.nanos, 1000000000);
}

}  // namespace
}  // namespace torvane::platform
