/*
 * Handles signals for two separate needs. Paths given to RemoveOnStop sit in a fixed table until
 * ForgetOnStop drops them; if SIGINT, SIGTERM or SIGHUP arrives meanwhile, the handler unlinks
 * them and passes the signal on to whatever handled it before. BrokenPipeGuard shares none of
 * this: it blocks SIGPIPE in its thread while it lives and swallows one raised in between.
 */
#include "platform/signals.hpp"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>

namespace torvane::platform {

namespace {

sigset_t brokenPipeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

// The files to remove, readable from a signal handler: a slot's path is complete before it is
// armed, and the handler reads only armed slots.
struct StopSlot {
  // Claims the slot for one writer; only armed tells the handler and ForgetOnStop that the path
  // can be read.
  std::atomic<bool> taken{false};
  std::atomic<bool> armed{false};
  char path[PATH_MAX] = {};
};
StopSlot g_slots[16];

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kStopSignals)];

void onStop(int sig) {
  int saved = errno;
  for (auto& slot : g_slots) {
    if (slot.armed.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  // Whatever handled the signal before (a terminal being restored, or the default action)
  // now runs as the handler returns.
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (kStopSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  }
  ::raise(sig);
  errno = saved;
}

void installStopHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
  sa.sa_handler = onStop;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    ::sigaction(kStopSignals[i], nullptr, &g_previous[i]);
    // A stop signal that was already ignored, as under nohup, stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[i], &sa, &g_previous[i]);
  }
}

}  // namespace

void RemoveOnStop(const std::string& path) {
  static std::once_flag installed;
  std::call_once(installed, installStopHandlers);
  // A path that does not fit with its terminating zero is left unregistered, as is one that finds
  // all slots taken.
  if (path.size() >= PATH_MAX) return;
  for (auto& slot : g_slots) {
    bool expected = false;
    if (!slot.taken.compare_exchange_strong(expected, true)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.armed.store(true, std::memory_order_release);
    return;
  }
}

void ForgetOnStop(const std::string& path) {
  for (auto& slot : g_slots) {
    if (!slot.armed.load(std::memory_order_acquire) || path != slot.path) continue;
    // Disarmed before it is given up: in the other order a new owner could be writing its path
    // while the slot still counts as readable.
    slot.armed.store(false, std::memory_order_release);
    slot.taken.store(false, std::memory_order_release);
    return;
  }
}

BrokenPipeGuard::BrokenPipeGuard() {
  static_assert(sizeof(sigset_t) <= sizeof old_mask_, "signal mask storage too small");
  sigset_t pending;
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  sigset_t set = brokenPipeSet();
  pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(old_mask_));
}

BrokenPipeGuard::~BrokenPipeGuard() {
  // A SIGPIPE pending before the guard is not ours and is left alone. Otherwise it is taken while
  // still blocked, since unblocking would deliver it; the zero timeout means no waiting.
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
