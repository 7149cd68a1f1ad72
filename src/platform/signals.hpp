// Signals and console control events: what the system raises when a write meets a closed
// connection, and how a run is asked to stop.
#pragma once

namespace torvane::platform {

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
