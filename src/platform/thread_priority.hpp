// Scheduling priority of the calling thread.
#pragma once

namespace torvane::platform {

// Lowest priority for the calling thread only, so that speculative background work uses
// idle cores and takes nothing from the threads a command waits on. Best effort.
void LowerCurrentThreadPriority();

}  // namespace torvane::platform
