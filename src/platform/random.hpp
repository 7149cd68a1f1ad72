// Random bytes straight from the kernel's random source.
#pragma once

#include <cstddef>

#include "core/error.hpp"

namespace torvane::platform {

// Fills `out` with `n` bytes from the system's random source (getrandom(2), waiting for the
// pool to be ready; BCryptGenRandom on Windows).
Status KernelRandom(void* out, size_t n);

}  // namespace torvane::platform
