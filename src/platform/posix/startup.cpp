#include "platform/startup.hpp"

namespace torvane::platform {

void StartUp(int& /*argc*/, char**& /*argv*/) {}

}  // namespace torvane::platform
