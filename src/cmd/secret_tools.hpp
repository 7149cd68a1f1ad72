// The secret commands for daily use: values for pipes and tools, generated passwords, and the
// master password's life (passwd, reset, lock).
#pragma once

#include "cli/command.hpp"

namespace torvane::cmd {

// Adds exec, generate, passwd, reset and lock to the `secret` group.
void addSecretToolCommands(cli::Command& secret);

}  // namespace torvane::cmd
