#include "platform/signals.hpp"

namespace torvane::platform {

// Windows has no signal for a write to a closed connection: send fails with WSAECONNRESET.
BrokenPipeGuard::BrokenPipeGuard() = default;
BrokenPipeGuard::~BrokenPipeGuard() = default;

}  // namespace torvane::platform
