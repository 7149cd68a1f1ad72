/*
 * Wraps the rfc3339 parser so that a failure quotes the text it was given, and reads the clock.
 */
#include "plugins/datetime.hpp"

#include "core/error_format.hpp"
#include "platform/clock.hpp"

namespace torvane::plugins {

Result<DateTime> ParseRFC3339(std::string_view s) {
  auto t = rfc3339::Parse(s);
  if (!t) return Failf("parsing time \"{}\": {}", s, t.error().Message());
  return t;
}

DateTime Now() { return platform::LocalNow(); }

}  // namespace torvane::plugins
