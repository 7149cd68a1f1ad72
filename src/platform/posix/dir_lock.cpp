/*
 * Makes processes take turns on a directory through flock on its descriptor. DirLock::Acquire
 * looks at a per-process depth count first and calls LockExclusive only for the outermost lock;
 * nested locks just raise the count. The destructor lowers it again, and the outermost object
 * keeps the locked descriptor.
 */
#include "platform/dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <thread>

#include "core/error_format.hpp"
#include "platform/fs.hpp"

namespace torvane::platform {

const ErrorKind kLockBusy{"held by another run"};

namespace {

bool g_locks_unavailable = false;

// How deeply this process holds each directory's lock.
std::map<std::string, int>& depths() {
  static std::map<std::string, int> held;
  return held;
}

bool cannotLock(int err) {
  return err == ENOLCK || err == EBADF || err == EOPNOTSUPP || err == EINVAL;
}

}  // namespace

bool LocksWereUnavailable() { return g_locks_unavailable; }

Result<bool> LockExclusive(const UniqueFd& fd, const std::string& path,
                           std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait;
  // Polled rather than blocking, so the wait has an end; the pause grows so that a long queue
  // of waiting runs does not spin.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(static_cast<int>(fd.native()), LOCK_EX | LOCK_NB) == 0) return true;
    int err = errno;
    if (err == EINTR) continue;
    if (cannotLock(err)) {
      g_locks_unavailable = true;
      return false;
    }
    if (err != EWOULDBLOCK) return Fail(SysError("lock", path, err));
    auto now = Clock::now();
    // Checked after an attempt, so a wait of 0 still tries once.
    if (now >= deadline) {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
      return Fail(Error::WithCause(
          fmt::format("lock {}: held by another run for more than {} s", path, seconds),
          Error(kLockBusy)));
    }
    // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms, cut short so as not to sleep past the
    // deadline.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

Result<DirLock> DirLock::Acquire(const std::string& dir, std::chrono::milliseconds wait) {
  int& depth = depths()[dir];
  if (depth > 0) {
    ++depth;
    return DirLock(dir, UniqueFd());
  }
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SysError("open", dir, errno));
  auto locked = LockExclusive(fd, dir, wait);
  if (!locked) return Fail(locked.error());
  // The empty name tells the destructor that this lock was not counted.
  if (!*locked) return DirLock(std::string(), UniqueFd());
  // Counted only after success, so a failed attempt leaves the depth at 0 and the next one asks
  // the kernel again.
  ++depth;
  return DirLock(dir, std::move(fd));
}

DirLock::DirLock(DirLock&& other) noexcept
    : dir_(std::move(other.dir_)), fd_(std::move(other.fd_)) {
  // A moved-from string may keep its text; clearing it stops the depth from being lowered twice.
  other.dir_.clear();
}

DirLock::~DirLock() {
  if (!dir_.empty()) --depths()[dir_];
}

}  // namespace torvane::platform
