// An advisory lock on a directory, held by one run at a time.
#pragma once

#include <string>

#include "core/error.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

// Serialises runs of the program that read, decide and write in one directory. The lock is
// taken on the directory itself, so no extra file is left behind, and a run that dies releases
// it with its descriptor. Within one run the lock nests: taking it again while it is held
// succeeds at once (a second descriptor would wait for the first forever).
class DirLock {
 public:
  // Waits until the lock on `dir` is free and takes it. Where the file system cannot lock,
  // gives a lock that holds nothing.
  static Result<DirLock> Acquire(const std::string& dir);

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

}  // namespace torvane::platform
