// Spreading large independent work over the machine's cores.
#pragma once

#include <cstddef>
#include <functional>

namespace torvane::plugins {

// Below this many bytes of work a helper thread (0.1-0.3 ms to start here) costs more than it
// saves.
inline constexpr size_t kParallelThreshold = size_t{512} << 10;

// Runs task(i) for every i in [0, n), on the calling thread plus, when `parallel` and the
// machine has a second core, one helper thread.
void ParallelFor(size_t n, bool parallel, const std::function<void(size_t)>& task);

// Runs `a` and `b`, on two threads when `parallel`.
void RunBoth(bool parallel, const std::function<void()>& a, const std::function<void()>& b);

}  // namespace torvane::plugins
