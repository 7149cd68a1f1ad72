/*
 * Finds the local UTC offset in force at a given instant, daylight saving included.
 */
#include "platform/local_time.hpp"

#include <ctime>

namespace torvane::platform {

int32_t LocalUtcOffset(int64_t unix_seconds) {
  time_t secs = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (::localtime_r(&secs, &local) == nullptr) return 0;
  // Seconds east of UTC: UTC-5 gives -18000.
  return static_cast<int32_t>(local.tm_gmtoff);
}

}  // namespace torvane::platform
