#include "plugins/datetime.hpp"

#include <cstdlib>
#include <ctime>

namespace torvane::plugins {

namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

Result<DateTime> ParseRFC3339(std::string_view s) {
  auto bad = [&](std::string_view why) {
    return Failf("parsing time \"{}\": {}", s, why);
  };
  DateTime t;
  if (!digits(s, 0, 4, t.year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, t.month) ||
      s[7] != '-' || !digits(s, 8, 2, t.day) || s[10] != 'T' || !digits(s, 11, 2, t.hour) ||
      s[13] != ':' || !digits(s, 14, 2, t.minute) || s[16] != ':' ||
      !digits(s, 17, 2, t.second)) {
    return bad("not in RFC 3339 format");
  }
  if (t.month < 1 || t.month > 12) return bad("month out of range");
  if (t.day < 1 || t.day > daysIn(t.year, t.month)) return bad("day out of range");
  if (t.hour > 23) return bad("hour out of range");
  if (t.minute > 59) return bad("minute out of range");
  if (t.second > 59) return bad("second out of range");
  size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    int scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      t.nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad("missing fraction digits");
  }
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh = 0, om = 0;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om)) {
      return bad("malformed zone offset");
    }
    if (oh > 23 || om > 59) return bad("zone offset out of range");
    t.offset_seconds = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad("missing zone offset");
  }
  if (pos != s.size()) return bad("extra text after the zone offset");
  return t;
}

std::string FormatRFC3339(const DateTime& t) {
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", t.year, t.month,
                                t.day, t.hour, t.minute, t.second);
  if (t.nanos != 0) {
    std::string frac = fmt::format("{:09d}", t.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  // Offsets are shown in whole minutes, as RFC 3339 allows no seconds there.
  int minutes = t.offset_seconds / 60;
  if (minutes == 0) {
    out += 'Z';
  } else {
    int m = std::abs(minutes);
    out += fmt::format("{}{:02d}:{:02d}", minutes < 0 ? '-' : '+', m / 60, m % 60);
  }
  return out;
}

DateTime Now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  ::localtime_r(&ts.tv_sec, &tm);
  DateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.nanos = static_cast<int>(ts.tv_nsec);
  t.offset_seconds = static_cast<int>(tm.tm_gmtoff);
  return t;
}

}  // namespace torvane::plugins
