#include "platform/replace.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.hpp"

namespace torvane::platform {

const ErrorKind kRenameFailed{"rename failed"};

namespace {

Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SysError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

// Opens and exclusively locks the temporary file. Another run may rename the file away
// while we wait for its lock, so after locking we make sure the name still refers to the
// inode we hold; otherwise we would write into the live file.
Result<int> openLocked(const std::string& tmp, unsigned mode) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return Fail(SysError("open", tmp, errno));
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      int e = errno;
      ::close(fd);
      return Fail(SysError("lock", tmp, e));
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(tmp.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  return Failf("open {}: temporary file keeps changing", tmp);
}

}  // namespace

Status ReplaceFile(const std::string& path, std::string_view data, unsigned mode) {
  const std::string tmp = path + ".tmp";
  auto fd = openLocked(tmp, mode);
  if (!fd) return Fail(fd.error());
  // The lock is released by close; unlinking first keeps waiters from reusing a failed file.
  auto fail = [&](Error err) -> Status {
    ::unlink(tmp.c_str());
    ::close(*fd);
    return Fail(std::move(err));
  };
  if (::ftruncate(*fd, 0) != 0) return fail(SysError("truncate", tmp, errno));
  if (::fchmod(*fd, mode) != 0) return fail(SysError("chmod", tmp, errno));
  if (auto st = writeAll(*fd, data, tmp); !st) return fail(st.error());
  if (::fsync(*fd) != 0) return fail(SysError("fsync", tmp, errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error sys = SysError("rename", tmp, errno);
    return fail(Error::WithCause(sys.Message(), Error(kRenameFailed)));
  }
  std::string dir = DirName(path);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  ::close(*fd);
  return Ok();
}

}  // namespace torvane::platform
