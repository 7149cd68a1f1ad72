// Build information shown by --version, the welcome screen and the version screen.
#pragma once

#include <string_view>

namespace torvane::version {

inline constexpr std::string_view kVersion = "1.3.0";
inline constexpr std::string_view kCommit = "dev";
inline constexpr std::string_view kBuildDate = "unknown";

// Operating-system and architecture words of the build target ("linux", "amd64").
std::string_view OS();
std::string_view Arch();
// "linux-amd64": the platform key of plugin packages.
std::string_view PlatformKey();
// "g++ 12.2.0".
std::string_view Toolchain();

}  // namespace torvane::version
