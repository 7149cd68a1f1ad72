// The secret commands for daily use: values for pipes and tools, generated passwords, and the
// master password's life (passwd, reset, lock).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/command.hpp"
#include "core/error.hpp"

namespace torvane::cmd {

// "VAR=value" for each (VAR, NAME[.FIELD]) pair, read from the store that `cmd` unlocks as
// secret exec does (the session's key, else the master password); each secret read is counted
// once. The caller wipes the entries after use.
Result<std::vector<std::string>> secretEnvironment(
    const cli::Command& cmd, const std::vector<std::pair<std::string, std::string>>& requests);

// Adds exec, generate, passwd, reset and lock to the `secret` group.
void addSecretToolCommands(cli::Command& secret);

}  // namespace torvane::cmd
