/*
 * Turns Unix instants into local calendar fields with the UTC offset in force then; the offset
 * query and the current time both go through LocalTime and share its fallback to UTC.
 */
#include "platform/clock.hpp"

#include <windows.h>

#include <ctime>

namespace torvane::platform {

rfc3339::DateTime LocalTime(int64_t unix_seconds, int nanos) {
  __time64_t secs = unix_seconds;
  struct tm tm {};
  if (::_localtime64_s(&tm, &secs) != 0) return rfc3339::FromUnix(unix_seconds, nanos, 0);
  rfc3339::DateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.nanos = nanos;
  // The local fields read as UTC, less the instant: the zone's offset at that instant.
  struct tm as_utc = tm;
  // One hour ahead of UTC, instant 0 reads 01:00, so 3600 - 0 gives 3600.
  t.offset_seconds = static_cast<int>(::_mkgmtime64(&as_utc) - secs);
  return t;
}

int32_t LocalUtcOffset(int64_t unix_seconds) { return LocalTime(unix_seconds).offset_seconds; }

rfc3339::DateTime LocalNow() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  ticks -= 116444736000000000LL;  // 1601 to 1970
  // A tick is 100 ns: a remainder of 1234567 becomes 123456700 nanoseconds.
  return LocalTime(ticks / 10000000, static_cast<int>(ticks % 10000000) * 100);
}

}  // namespace torvane::platform
