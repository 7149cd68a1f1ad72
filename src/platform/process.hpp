// Child processes: run an executable with the terminal attached and wait for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

// Starts the checked file open on `fd` and waits for it: the very file the caller checked, even
// if `path` is replaced meanwhile (POSIX: executed through the descriptor, a script's
// interpreter given /dev/fd/N; Windows: started by `path` while `fd` holds the file open with
// read-only sharing, so it can be neither written nor replaced until the child runs, and
// batch files are refused, since cmd.exe would parse their arguments again). The child's
// arguments are `path` followed by `args`; it inherits the standard streams, the working
// directory and the environment without the variables named in `hidden_env`, with the
// "NAME=value" entries of `added_env` set on top (over any inherited value of the same name).
// Returns its exit status (on Windows the full 32-bit exit code), or -1 when it ended without
// one (killed by a signal). While it runs, the ways of asking this program to stop (hang-up,
// interrupt, quit and termination signals; console control events) go on to the child and the
// wait goes on; those the terminal sends reach the child by themselves. On POSIX the child
// starts in a new, empty session keyring: it possesses none of the keys this session keeps
// (such as the file key of an unlocked secrets store).
Result<int> RunExecutable(const UniqueFd& fd, const std::string& path,
                          const std::vector<std::string>& args,
                          const std::vector<std::string_view>& hidden_env,
                          const std::vector<std::string>& added_env = {});

// Runs `program` (searched in PATH unless it contains a path separator) with `args`, as
// RunExecutable does, with the "NAME=value" entries of `added_env` set in its environment
// (replacing variables of the same names). No shell is involved. With `remove_on_stop`, a
// hang-up or termination signal, or an interrupt sent by a process (one typed at the terminal
// is the child's), removes that file at once and still goes to the child; once the child has
// ended, this process ends by the same signal.
Result<int> RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& added_env,
                       const std::vector<std::string_view>& hidden_env,
                       const std::string& remove_on_stop = "");

}  // namespace torvane::platform
