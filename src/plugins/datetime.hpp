// RFC 3339 date-times that keep the offset they were written with.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::plugins {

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

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)". Fractions longer than nine digits
// are truncated; calendar dates, hours, minutes and seconds are range-checked.
Result<DateTime> ParseRFC3339(std::string_view s);

// "2024-05-01T10:20:30.5+02:00": the fraction only when non-zero, without trailing zeros; "Z"
// for a zero offset.
std::string FormatRFC3339(const DateTime& t);

// The clock now, in the local zone.
DateTime Now();

}  // namespace torvane::plugins
