/*
 * Builds a FileStamp from a single stat call, so its fields come from one look at the file;
 * ModTime returns just one of them and passes errors on.
 */
#include "platform/filetime.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.hpp"

namespace torvane::platform {

namespace {

FileTime fileTime(const struct timespec& t) {
  auto since_epoch = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  return FileTime(std::chrono::duration_cast<FileTime::duration>(since_epoch));
}

}  // namespace

// Links are followed: inode, size, times and device are the target's, and replacing the link's
// target changes the stamp.
Result<FileStamp> Stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(SysError("stat", path, errno));
  return FileStamp{fileTime(st.st_mtim), static_cast<unsigned long long>(st.st_ino),
                   static_cast<long long>(st.st_size), fileTime(st.st_ctim),
                   static_cast<unsigned long long>(st.st_dev)};
}

Result<FileTime> ModTime(const std::string& path) {
  auto stamp = Stamp(path);
  if (!stamp) return Fail(stamp.error());
  return stamp->mtime;
}

}  // namespace torvane::platform
