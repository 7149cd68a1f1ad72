/*
 * Converts Unix seconds to local calendar time with its UTC offset; LocalNow and LocalUtcOffset
 * both go through LocalTime and so share its fallback to offset 0.
 */
#include "platform/clock.hpp"

#include <ctime>

namespace torvane::platform {

rfc3339::DateTime LocalTime(int64_t unix_seconds, int nanos) {
  time_t secs = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  if (::localtime_r(&secs, &tm) == nullptr) return rfc3339::FromUnix(unix_seconds, nanos, 0);
  rfc3339::DateTime t;
  // struct tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.nanos = nanos;
  t.offset_seconds = static_cast<int>(tm.tm_gmtoff);
  return t;
}

int32_t LocalUtcOffset(int64_t unix_seconds) { return LocalTime(unix_seconds).offset_seconds; }

rfc3339::DateTime LocalNow() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return LocalTime(ts.tv_sec, static_cast<int>(ts.tv_nsec));
}

}  // namespace torvane::platform
