// Faults at each write step of a run: torvane runs under strace, once to list the system calls
// that change files, then once per call with a fault injected there. The run is killed as it
// enters the call (SIGKILL, as a crash or a power cut would stop it) or the call fails with EIO.
// Only the main thread is traced.
#pragma once

#include <string>
#include <vector>

#include "support/process.hpp"

namespace torvane::testing {

// One call that changes a file: opening for writing or creating, writing (to anything but
// standard output and error), syncing a file or a directory, renaming, linking, removing, making a directory.
struct WriteStep {
  std::string syscall;  // as strace names it: "rename", "write", ...
  int occurrence = 0;   // this is the n-th call of `syscall` in the run (from 1)
  std::string call;     // the call as traced, for messages
};

enum class StepFault { kKill, kError };
const char* StepFaultName(StepFault fault);

// The write steps of a clean run of torvane `args` with HOME `home`, in order. The run itself
// happens: `home` is changed as the command changes it.
std::vector<WriteStep> TraceWriteSteps(const std::string& home,
                                       const std::vector<std::string>& args,
                                       const RunOptions& options = {});

// Runs torvane `args` with `fault` injected at `step`.
RunResult RunWithStepFault(const std::string& home, const std::vector<std::string>& args,
                           const WriteStep& step, StepFault fault,
                           const RunOptions& options = {});

}  // namespace torvane::testing
