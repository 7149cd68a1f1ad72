#include "platform/signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace torvane::platform {

namespace {

sigset_t brokenPipeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

BrokenPipeGuard::BrokenPipeGuard() {
  static_assert(sizeof(sigset_t) <= sizeof old_mask_, "signal mask storage too small");
  sigset_t pending;
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  sigset_t set = brokenPipeSet();
  pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(old_mask_));
}

BrokenPipeGuard::~BrokenPipeGuard() {
  if (!was_pending_) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      sigset_t set = brokenPipeSet();
      struct timespec zero {};
      sigtimedwait(&set, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(old_mask_), nullptr);
}

}  // namespace torvane::platform
