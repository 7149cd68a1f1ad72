#include "platform/dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/fs.hpp"

namespace torvane::platform {

namespace {

// How deeply this process holds each directory's lock.
std::map<std::string, int>& depths() {
  static std::map<std::string, int> held;
  return held;
}

}  // namespace

Result<DirLock> DirLock::Acquire(const std::string& dir) {
  int& depth = depths()[dir];
  if (depth > 0) {
    ++depth;
    return DirLock(dir, UniqueFd());
  }
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SysError("open", dir, errno));
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Some file systems (NFS without lock support, some FUSE mounts) cannot lock a directory:
    // going on unlocked keeps the program usable there, as it was before runs took turns.
    if (errno == ENOLCK || errno == EBADF || errno == EOPNOTSUPP || errno == EINVAL) {
      return DirLock(std::string(), UniqueFd());
    }
    return Fail(SysError("lock", dir, errno));
  }
  ++depth;
  return DirLock(dir, std::move(fd));
}

DirLock::DirLock(DirLock&& other) noexcept
    : dir_(std::move(other.dir_)), fd_(std::move(other.fd_)) {
  other.dir_.clear();
}

DirLock::~DirLock() {
  if (!dir_.empty()) --depths()[dir_];
}

}  // namespace torvane::platform
