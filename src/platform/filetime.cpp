/*
 * Reads a file's modification time, inode and size through one stat call; ModTime takes its time
 * from Stamp and passes its error on.
 */
#include "platform/filetime.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.hpp"

namespace torvane::platform {

Result<FileStamp> Stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(SysError("stat", path, errno));
  // Both parts are summed before the cast, so the fraction survives as far as the clock's tick
  // allows.
  auto since_epoch =
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return FileStamp{FileTime(std::chrono::duration_cast<FileTime::duration>(since_epoch)),
                   static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size)};
}

Result<FileTime> ModTime(const std::string& path) {
  auto stamp = Stamp(path);
  if (!stamp) return Fail(stamp.error());
  return stamp->mtime;
}

}  // namespace torvane::platform
