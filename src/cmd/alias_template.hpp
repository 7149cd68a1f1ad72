// The `alias template` command group and the helpers it shares with the `alias` group.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "alias/executor.hpp"
#include "alias/manager.hpp"
#include "cli/command.hpp"
#include "cmd/output.hpp"

namespace torvane::cmd {

std::unique_ptr<cli::Command> NewAliasTemplateCommand();

// The user's alias store under <home>/.torvane/scripts (alias.cpp).
Result<alias::Manager> getAliasManager();

// Asks for a missing alias parameter on the user's terminal; nullopt without one (alias.cpp).
alias::AskParamFn askParamOnTerminal(std::FILE* err);

// The "VAR=value" entries of an alias's secret env entries, unlocking the store as secret exec
// does; empty when it has none (alias.cpp).
Result<std::vector<std::string>> aliasSecretEnvironment(const cli::Command& cmd,
                                                        const alias::Alias& a);

// The commands the user allowed for aliases beyond the built-in list (alias_allow.cpp).
Result<std::vector<std::string>> allowedAliasCommands();

// `alias allow` and `alias disallow` (alias_allow.cpp).
std::unique_ptr<cli::Command> NewAliasAllowCommand();
std::unique_ptr<cli::Command> NewAliasDisallowCommand();

}  // namespace torvane::cmd
