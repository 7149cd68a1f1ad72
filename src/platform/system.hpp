// Which operating system the program was built for, for the few rules outside the platform
// layer that differ (file names that Windows cannot replace while they run, letter case).
#pragma once

namespace torvane::platform {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

}  // namespace torvane::platform
