// Child processes: run an executable with the terminal attached and wait for it.
#pragma once

#include <string>
#include <vector>

#include "core/error.hpp"

namespace torvane::platform {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens a file read-only (close-on-exec).
Result<UniqueFd> OpenReadOnly(const std::string& path);

// Runs the executable file open on `fd` (the very file the caller checked, even if `path` is
// replaced meanwhile). The child's arguments are `path` followed by `args`; it inherits the
// standard streams, the environment and the working directory. Waits for it and returns its
// exit status, or -1 when it ended without one (killed by a signal). Interrupt and quit
// signals from the terminal are left to the child while it runs.
Result<int> RunExecutable(const UniqueFd& fd, const std::string& path,
                          const std::vector<std::string>& args);

// Ends the process with `status` after flushing the standard streams.
[[noreturn]] void ExitProcess(int status);

}  // namespace torvane::platform
