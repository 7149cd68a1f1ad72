#include "platform/replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/error_format.hpp"
#include "platform/dir_lock.hpp"
#include "platform/fs.hpp"
#include "platform/posix/modes.hpp"
#include "platform/signals.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

const ErrorKind kRenameFailed{"rename failed"};

namespace {

// Opens and exclusively locks the temporary file. Another run may rename the file away
// while we wait for its lock, so after locking we make sure the name still refers to the
// inode we hold; otherwise we would write into the live file.
Result<UniqueFd> openLocked(const std::string& tmp, unsigned mode) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd.valid()) {
      int e = errno;
      // A symbolic link left at the temporary name is never followed, nor allowed to block
      // every later save: the link itself goes.
      struct stat link {};
      if (e == ELOOP && ::lstat(tmp.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
          ::unlink(tmp.c_str()) == 0) {
        continue;
      }
      return Fail(SysError("open", tmp, e));
    }
    auto locked = LockExclusive(fd, tmp);
    if (!locked) return Fail(locked.error());
    // Without locks (as for the directory lock) the rename still keeps the file whole.
    if (!*locked) return fd;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.native(), &held) == 0 && ::lstat(tmp.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return fd;
    }
  }
  return Failf("open {}: temporary file keeps changing", tmp);
}

// Makes a rename in `dir` durable. Best effort: the file itself is already synced.
void syncDirectory(const std::string& dir) {
  UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.valid()) ::fsync(dfd.native());
}

}  // namespace

Status SyncDirectory(const std::string& dir) {
  UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dfd.valid()) return Fail(SysError("open", dir, errno));
  if (::fsync(dfd.native()) != 0) return Fail(SysError("fsync", dir, errno));
  return Ok();
}

Status ReplaceFile(const std::string& path, std::string_view data, Protection protection,
                   Durability durability) {
  unsigned mode = FileModeFor(protection);
  const std::string tmp = path + ".tmp";
  auto fd = openLocked(tmp, mode);
  if (!fd) return Fail(fd.error());
  RemoveOnStop(tmp);
  // The lock is released by close; unlinking first keeps waiters from reusing a failed file.
  auto fail = [&](Error err) -> Status {
    ::unlink(tmp.c_str());
    ForgetOnStop(tmp);
    *fd = UniqueFd();
    return Fail(std::move(err));
  };
  if (::ftruncate(fd->native(), 0) != 0) return fail(SysError("truncate", tmp, errno));
  if (::fchmod(fd->native(), mode) != 0) return fail(SysError("chmod", tmp, errno));
  if (auto st = WriteAll(*fd, data, tmp); !st) return fail(st.error());
  if (::fsync(fd->native()) != 0) return fail(SysError("fsync", tmp, errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error sys = SysError("rename", tmp, errno);
    return fail(Error::WithCause(sys.Message(), Error(kRenameFailed)));
  }
  ForgetOnStop(tmp);
  if (durability == Durability::Full) syncDirectory(DirName(path));
  return Ok();
}

}  // namespace torvane::platform
