#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace torvane::platform {

void LowerCurrentThreadPriority() {
  // On Linux the nice value belongs to the thread named by its id, not to the process.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

}  // namespace torvane::platform
