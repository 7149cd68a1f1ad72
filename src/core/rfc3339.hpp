// RFC 3339 date-times that keep the offset they were written with, and their calendar arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::rfc3339 {

// A civil date-time with its offset from UTC. The zero value is year 1, January 1st, 00:00:00
// UTC: what a missing date-time reads as.
struct DateTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanos = 0;           // 0..999999999
  int offset_seconds = 0;  // east of UTC

  bool operator==(const DateTime&) const = default;
};

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)". Fraction digits past the ninth are
// dropped, not rounded; calendar dates, hours, minutes, seconds and offsets are range-checked.
// The error says only what is wrong ("month out of range"): callers name the text.
Result<DateTime> Parse(std::string_view s);

// "2024-05-01T10:20:30.5+02:00": the fraction only when non-zero, without trailing zeros; "Z"
// for a zero offset, whole minutes otherwise.
std::string Format(const DateTime& t);

// The instant, in seconds since 1970-01-01T00:00:00Z (the fraction is left out).
int64_t UnixSeconds(const DateTime& t);
// The wall-clock fields of an instant as seen at `offset_seconds` east of UTC.
DateTime FromUnix(int64_t unix_seconds, int nanos, int offset_seconds);

}  // namespace torvane::rfc3339
