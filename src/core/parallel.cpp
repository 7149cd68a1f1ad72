/*
 * Splits work between the calling thread and at most one helper thread, falling back to the caller
 * alone when a helper is not wanted or cannot be started. A started helper is joined before either
 * function returns.
 */
#include "core/parallel.hpp"



#include <atomic>
#include <thread>

namespace torvane {

namespace {
bool haveSecondCore() {
  static const bool two = std::thread::hardware_concurrency() > 1;
  return two;
}
}  // namespace

void ParallelFor(size_t n, bool parallel, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // Both threads draw from one counter, so each index is claimed once and a slow task does not
    // hold up the others.
    for (size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) task(i);
  };
  if (!parallel || n < 2 || !haveSecondCore()) {
    worker();
    return;
  }
  std::thread helper;
  try {
    helper = std::thread(worker);
  } catch (...) {
    // No thread to spare: the calling thread does all of it.
  }
  worker();
  if (helper.joinable()) helper.join();
}

void RunBoth(bool parallel, const std::function<void()>& a, const std::function<void()>& b) {
  if (!parallel || !haveSecondCore()) {
    a();
    b();
    return;
  }
  std::thread helper;
  try {
    helper = std::thread(b);
  } catch (...) {
    a();
    b();
    return;
  }
  a();
  helper.join();
}

}  // namespace torvane
