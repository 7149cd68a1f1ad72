// Root command, welcome screen and the entry point's fast paths.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cmd/commands.hpp"

namespace torvane::cmd {

// True when `word` has a row in the command table: a plugin command or an alias short name of
// that word never replaces the built-in one.
bool IsBuiltinCommandWord(std::string_view word);
// The words of the command table, in its order: the words plugin commands and alias short names
// may not take.
std::vector<std::string> BuiltinCommandWords();
// True when `word` has no row in the command table, so it may be an alias short name.
bool shouldCheckAlias(std::string_view word);
// True when the raw arguments may need the plugin commands (the table's rows say which do).
bool shouldLoadPlugins(int argc, char** argv);

// Builds the whole command tree in registration order.
std::unique_ptr<cli::Command> NewRootCommand();

}  // namespace torvane::cmd
