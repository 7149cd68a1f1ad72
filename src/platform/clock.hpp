// The wall clock and the local time zone.
#pragma once

#include <cstdint>

#include "core/rfc3339.hpp"

namespace torvane::platform {

// The wall-clock fields of an instant in the local zone, with that zone's offset at the instant;
// in UTC when the zone cannot say.
rfc3339::DateTime LocalTime(int64_t unix_seconds, int nanos = 0);

// Seconds east of UTC that local time had at `unix_seconds` (0 when the zone is unknown).
int32_t LocalUtcOffset(int64_t unix_seconds);

// The clock now, in the local zone.
rfc3339::DateTime LocalNow();

}  // namespace torvane::platform
