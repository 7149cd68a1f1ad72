// The local time zone's offset from UTC.
#pragma once

#include <cstdint>

namespace torvane::platform {

// Seconds east of UTC that local time had at `unix_seconds` (0 when the zone is unknown).
int32_t LocalUtcOffset(int64_t unix_seconds);

}  // namespace torvane::platform
