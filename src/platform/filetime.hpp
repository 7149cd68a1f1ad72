// File modification times.
#pragma once

#include <chrono>
#include <string>

#include "core/error.hpp"

namespace torvane::platform {

using FileTime = std::chrono::system_clock::time_point;

// Modification time of `path` (following symlinks) at full precision. A missing file is
// an error that Is(kNotExist).
Result<FileTime> ModTime(const std::string& path);

}  // namespace torvane::platform
