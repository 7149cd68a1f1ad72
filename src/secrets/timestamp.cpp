#include "secrets/timestamp.hpp"

#include <fmt/core.h>

#include "core/error_format.hpp"
#include "platform/clock.hpp"

namespace torvane::secrets {

Timestamp Timestamp::Now() {
  rfc3339::DateTime now = platform::LocalNow();
  return Timestamp(rfc3339::UnixSeconds(now), now.nanos, now.offset_seconds);
}

rfc3339::DateTime Timestamp::Civil() const { return rfc3339::FromUnix(seconds_, nanos_, offset_); }

std::string Timestamp::RFC3339() const { return rfc3339::Format(Civil()); }

std::string Timestamp::DateTimeMinutes() const {
  rfc3339::DateTime c = Civil();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute);
}

std::string Timestamp::Date() const {
  rfc3339::DateTime c = Civil();
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

Result<Timestamp> ParseRFC3339(std::string_view s) {
  auto t = rfc3339::Parse(s);
  if (!t) return Failf("invalid RFC 3339 time \"{}\"", s);
  return Timestamp(rfc3339::UnixSeconds(*t), t->nanos, t->offset_seconds);
}

}  // namespace torvane::secrets
