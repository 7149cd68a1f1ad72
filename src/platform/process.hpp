// Child processes: run an executable with the terminal attached and wait for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

// Runs the executable file open on `fd`, compiled program or script alike: the very file the
// caller checked, even if `path` is replaced meanwhile. The child's arguments are `path`
// followed by `args` (a script's interpreter is given /dev/fd/N, not `path`, and the script
// keeps that descriptor open); it inherits the standard streams, the working directory and the
// environment without the variables named in `hidden_env`, with the "NAME=value" entries of
// `added_env` set on top (over any inherited value of the same name). Waits for it and returns its
// exit status, or -1 when it ended without one (killed by a signal). While it runs, hang-up,
// interrupt, quit and termination signals sent to this process are passed on to the child and
// the wait goes on; those the terminal sends reach the child by themselves.
Result<int> RunExecutable(const UniqueFd& fd, const std::string& path,
                          const std::vector<std::string>& args,
                          const std::vector<std::string_view>& hidden_env,
                          const std::vector<std::string>& added_env = {});

// Runs `program` (searched in PATH unless it contains a "/") with `args`, as RunExecutable
// does, with the "NAME=value" entries of `added_env` set in its environment (replacing
// variables of the same names). No shell is involved.
Result<int> RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& added_env,
                       const std::vector<std::string_view>& hidden_env);

}  // namespace torvane::platform
