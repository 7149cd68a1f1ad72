/*
 * Turns RFC 3339 text into calendar fields and back, and converts those fields to and from seconds
 * since 1970. Parse reads the fixed 19-character date and time by position, checks the ranges,
 * then takes an optional fraction and leaves the rest to parseOffset. The fields stay in local
 * time with their offset beside them; UnixSeconds subtracts that offset and FromUnix adds it, each
 * going through a day count.
 */
#include "core/rfc3339.hpp"

#include <fmt/core.h>

#include <cstdlib>

namespace torvane::rfc3339 {

namespace {

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last.
  // 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 +
  // 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Taking out the leap days first keeps the division by 365 exact at the edges: the last day of
  // an era, 146096, gives 145999 / 365 = 399 and not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Rounds toward negative infinity where plain division rounds toward zero: one second before 1970
// is day -1 with 86399 seconds left, not day 0 with -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads exactly `n` decimal digits at `pos`.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

Status checkRanges(const DateTime& t) {
  if (t.month < 1 || t.month > 12) return Fail("month out of range");
  // Relies on the month check above, since daysIn uses the month as a table index.
  if (t.day < 1 || t.day > daysIn(t.year, t.month)) return Fail("day out of range");
  if (t.hour > 23) return Fail("hour out of range");
  if (t.minute > 59) return Fail("minute out of range");
  if (t.second > 59) return Fail("second out of range");
  return Ok();
}

// The zone at `pos` through the end of `s`: "Z" or "+HH:MM"/"-HH:MM".
Result<int> parseOffset(std::string_view s, size_t pos) {
  int offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh = 0, om = 0;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om)) {
      return Fail("malformed zone offset");
    }
    if (oh > 23 || om > 59) return Fail("zone offset out of range");
    // "-05:30" gives (5 * 3600 + 30 * 60) * -1 = -19800.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return Fail("missing zone offset");
  }
  if (pos != s.size()) return Fail("extra text after the zone offset");
  return offset;
}

}  // namespace

Result<DateTime> Parse(std::string_view s) {
  DateTime t;
  // The size test must come before the direct reads of s[4] and later; digits checks its own
  // bounds.
  if (!digits(s, 0, 4, t.year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, t.month) ||
      s[7] != '-' || !digits(s, 8, 2, t.day) || s[10] != 'T' || !digits(s, 11, 2, t.hour) ||
      s[13] != ':' || !digits(s, 14, 2, t.minute) || s[16] != ':' || !digits(s, 17, 2, t.second)) {
    return Fail("not in RFC 3339 format");
  }
  if (auto st = checkRanges(t); !st) return Unexpected(st.error());
  size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    // The first digit is worth a tenth of a second in nanoseconds, so ".5" gives 500000000.
    int scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      t.nanos += (s[pos] - '0') * scale;  // zero once past the ninth digit
      scale /= 10;
      ++pos;
    }
    if (pos == start) return Fail("missing fraction digits");
  }
  auto offset = parseOffset(s, pos);
  if (!offset) return Unexpected(offset.error());
  t.offset_seconds = *offset;
  return t;
}

std::string Format(const DateTime& t) {
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day,
                                t.hour, t.minute, t.second);
  if (t.nanos != 0) {
    std::string frac = fmt::format("{:09}", t.nanos);
    // Since nanos is not zero, some digit survives: "500000000" is cut to "5".
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  if (t.offset_seconds == 0) {
    out += 'Z';
  } else {
    // Whole minutes: RFC 3339 offsets have no seconds.
    int minutes = std::abs(t.offset_seconds) / 60;
    out +=
        fmt::format("{}{:02}:{:02}", t.offset_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return out;
}

int64_t UnixSeconds(const DateTime& t) {
  int64_t local = daysFromCivil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 +
                  int64_t{t.minute} * 60 + t.second;
  // Local time east of UTC is ahead of it, so 10:20:30 at +02:00 is the instant 08:20:30Z.
  return local - t.offset_seconds;
}

DateTime FromUnix(int64_t unix_seconds, int nanos, int offset_seconds) {
  int64_t local = unix_seconds + offset_seconds;
  int64_t days = floorDiv(local, 86400);
  int64_t rem = local - days * 86400;
  int64_t year = 0;
  DateTime t;
  civilFromDays(days, year, t.month, t.day);
  t.year = static_cast<int>(year);
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  t.nanos = nanos;
  t.offset_seconds = offset_seconds;
  return t;
}

}  // namespace torvane::rfc3339
