// An advisory lock on a directory, held by one run at a time.
#pragma once

#include <chrono>
#include <string>

#include "core/error.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

// Another run held the lock for the whole time a run was willing to wait.
extern const ErrorKind kLockBusy;  // "held by another run"

// How long a run waits for a lock before it gives up: long enough for a queue of runs that
// each encrypt once with the password method, short enough that a stuck run is noticed.
inline constexpr std::chrono::milliseconds kLockWait{60'000};

// Serialises runs of the program that read, decide and write in one directory. The lock is
// taken on the directory itself, so no extra file is left behind, and a run that dies releases
// it with its descriptor. Within one run the lock nests: taking it again while it is held
// succeeds at once (a second descriptor would wait for the first forever).
class DirLock {
 public:
  // Waits up to `wait` until the lock on `dir` is free and takes it (kLockBusy after that).
  // Where the file system cannot lock, gives a lock that holds nothing.
  static Result<DirLock> Acquire(const std::string& dir,
                                 std::chrono::milliseconds wait = kLockWait);

  DirLock(DirLock&& other) noexcept;
  DirLock& operator=(DirLock&&) = delete;
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  ~DirLock();

 private:
  DirLock(std::string dir, UniqueFd fd) : dir_(std::move(dir)), fd_(std::move(fd)) {}
  std::string dir_;  // empty once moved from
  UniqueFd fd_;      // held only by the outermost lock
};

// Takes an exclusive lock on the open file `fd` (named `path` in errors), waiting up to `wait`.
// False when the file system cannot lock at all (NFS without a lock service, some FUSE
// mounts): the run then goes on unlocked, as every lock of the program does there.
Result<bool> LockExclusive(const UniqueFd& fd, const std::string& path,
                           std::chrono::milliseconds wait = kLockWait);

// True once a lock of this run went without, so that the run can warn about it once.
bool LocksWereUnavailable();

}  // namespace torvane::platform
