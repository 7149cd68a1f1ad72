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

// What identifies one version of a file: a replace by rename changes the inode even when
// the clock tick (and so the modification time) is the same; the change time moves on every
// write, even one that sets the modification time back; the device tells apart two file
// systems that reuse an inode number.
struct FileStamp {
  FileTime mtime{};
  unsigned long long inode = 0;
  long long size = -1;
  FileTime ctime{};
  unsigned long long device = 0;
  bool operator==(const FileStamp&) const = default;
};
Result<FileStamp> Stamp(const std::string& path);

}  // namespace torvane::platform
