// Secrets coming into a command: the master password (option, standard input, environment or
// prompt), secret values typed or piped in, and the opening of the store that they unlock.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "core/error.hpp"
#include "secrets/manager.hpp"

namespace torvane::cmd {

inline constexpr std::string_view kPasswordStdinFlag = "password-stdin";
inline constexpr const char* kPasswordStdinHelp =
    "Read the master password from standard input (one line)";

// Fails when --password-stdin is set: `what` (a command's own input) needs standard input too.
Status refusePasswordStdin(const cli::Command& cmd, std::string_view what);

// The master password given with --password-stdin: one line of standard input.
Result<std::string> readPasswordStdin();

enum class Unlock {
  SessionFirst,  // a file key this terminal session keeps opens the store without the password
  Password,      // the master password is needed even so (changing it)
};

// The opening of every command that unlocks the store: core dumps off, settings, the file key
// kept for this session (see secrets/session), else the master password (--password,
// --password-stdin, TORVANE_MASTER_PASSWORD, else a prompt) and unlock, after which the
// session keeps the file key. A password given with --password or --password-stdin always
// unlocks by itself, so a wrong one fails even while the session keeps a key.
Result<secrets::Manager> openSecretStore(const cli::Command& cmd,
                                         Unlock unlock = Unlock::SessionFirst);

// A secret value whose option was not given. On a terminal it is typed twice without echo
// ("Enter <what>: ", "Confirm <what>: " on `out`); an empty first entry is given back at once for
// the caller to refuse. Otherwise standard input is read to its end and one line end is dropped, so
// that values never need to appear in the command line. Read failures are wrapped with `read_step`.
Result<std::string> readSecretValue(std::FILE* out, std::string_view what,
                                    std::string_view read_step);

}  // namespace torvane::cmd
