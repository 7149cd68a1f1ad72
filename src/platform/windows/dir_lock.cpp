#include "platform/dir_lock.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <thread>

#include "core/error_format.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

const ErrorKind kLockBusy{"held by another run"};

namespace {

// How deeply this process holds each directory's lock.
std::map<std::string, int>& depths() {
  static std::map<std::string, int> held;
  return held;
}

Error busy(const std::string& path, std::chrono::milliseconds wait) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return Error::WithCause(
      fmt::format("lock {}: held by another run for more than {} s", path, seconds),
      Error(kLockBusy));
}

// The lock's name: one per folder, however the path was spelt (the final path of the folder,
// in one letter case, as the file system compares names).
Result<std::wstring> lockName(const std::string& dir) {
  HANDLE h = ::CreateFileW(win::WidePath(dir).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(win::LastError("open", dir));
  UniqueFd fd = win::Own(h);
  std::wstring path(32768, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), 0);
  if (n == 0 || n >= path.size()) return Fail(win::LastError("open", dir));
  path.resize(n);
  ::CharUpperBuffW(path.data(), n);
  // Kernel object names may not hold "\": FNV-1a over the path names the lock instead.
  uint64_t hash = 1469598103934665603ULL;
  for (wchar_t c : path) hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ULL;
  return win::Widen(fmt::format("Local\\torvane-dir-lock-{:016x}", hash));
}

}  // namespace

bool LocksWereUnavailable() { return false; }

Result<bool> LockExclusive(const UniqueFd& fd, const std::string& path,
                           std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    OVERLAPPED whole{};
    if (::LockFileEx(win::H(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole)) {
      return true;
    }
    DWORD err = ::GetLastError();
    if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
      return Fail(win::WinError("lock", path, err));
    }
    auto now = Clock::now();
    if (now >= deadline) return Fail(busy(path, wait));
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// A folder cannot carry a byte-range lock on Windows, so the lock is a named mutex of the
// session: Windows releases it when its holder dies (the next owner sees it abandoned, which
// still gives it the lock), and nothing is left in the folder.
Result<DirLock> DirLock::Acquire(const std::string& dir, std::chrono::milliseconds wait) {
  int& depth = depths()[dir];
  if (depth > 0) {
    ++depth;
    return DirLock(dir, UniqueFd());
  }
  auto name = lockName(dir);
  if (!name) return Fail(name.error());
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name->c_str());
  if (mutex == nullptr) return Fail(win::LastError("lock", dir));
  UniqueFd held = win::Own(mutex);
  DWORD waited = ::WaitForSingleObject(
      mutex, static_cast<DWORD>(std::min<int64_t>(wait.count(), INFINITE - 1)));
  if (waited == WAIT_TIMEOUT) return Fail(busy(dir, wait));
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return Fail(win::LastError("lock", dir));
  ++depth;
  return DirLock(dir, std::move(held));
}

DirLock::DirLock(DirLock&& other) noexcept
    : dir_(std::move(other.dir_)), fd_(std::move(other.fd_)) {
  other.dir_.clear();
}

DirLock::~DirLock() {
  if (fd_.valid()) ::ReleaseMutex(win::H(fd_));
  if (!dir_.empty()) --depths()[dir_];
}

}  // namespace torvane::platform
