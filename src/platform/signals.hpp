// Signals and console control events: what the system raises when a write meets a closed
// connection, and how a run is asked to stop.
#pragma once

#include <string>

namespace torvane::platform {

// A file this run is writing that must not outlive it when the run is asked to stop (Ctrl-C,
// SIGTERM or SIGHUP on POSIX): from RemoveOnStop until ForgetOnStop the file is removed before
// the request ends the run, which then ends as it would have. A request the run's parent chose
// to ignore stays ignored. At most 16 files at a time; beyond that a file is not guarded.
void RemoveOnStop(const std::string& path);
void ForgetOnStop(const std::string& path);

// Holds back, for the current thread and for its lifetime, the signal that a write to a
// connection the peer has closed raises (SIGPIPE on POSIX, which would end the program: libssl
// writes with write(2), not send with MSG_NOSIGNAL). One raised meanwhile is consumed before the
// old mask returns. Windows raises nothing of the kind, so there it holds nothing.
class BrokenPipeGuard {
 public:
  BrokenPipeGuard();
  ~BrokenPipeGuard();
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

 private:
  alignas(8) unsigned char old_mask_[128];  // the thread's signal mask before
  bool was_pending_ = false;
};

}  // namespace torvane::platform
