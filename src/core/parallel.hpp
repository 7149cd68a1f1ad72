// Spreading large independent work over the machine's cores.
#pragma once

#include <cstddef>
#include <functional>

namespace torvane {

// Below this many bytes of work helper threads (0.1-0.3 ms each to start here) cost more than
// they save: with 512 KiB a run from a 1 MiB package took 1 ms longer.
inline constexpr size_t kParallelThreshold = size_t{4} << 20;

// Runs task(i) for every i in [0, n), on the calling thread plus, when `parallel` and the
// machine has a second core, one helper thread.
void ParallelFor(size_t n, bool parallel, const std::function<void(size_t)>& task);

// Runs `a` and `b`, on two threads when `parallel`.
void RunBoth(bool parallel, const std::function<void()>& a, const std::function<void()>& b);

}  // namespace torvane
