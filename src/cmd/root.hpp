// Root command, welcome screen and the entry point's fast paths.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cmd/commands.hpp"

namespace torvane::cmd {

// True when `word` names a built-in command, which a plugin command of that word never replaces.
bool IsBuiltinCommandWord(std::string_view word);
// Every built-in command word, in registration order.
std::vector<std::string> BuiltinCommandWords();
// True when `word` is not one of the built-in command words.
bool shouldCheckAlias(std::string_view word);
// True when the raw arguments may name a plugin command.
bool shouldLoadPlugins(int argc, char** argv);

// Builds the whole command tree in registration order.
std::unique_ptr<cli::Command> NewRootCommand();

}  // namespace torvane::cmd
