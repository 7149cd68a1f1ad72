// Generated help: usage text, flag tables and the built-in `help` command.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.hpp"

namespace torvane::cli {

// The table of flag lines shown under "Flags:" ("  -n, --name string   usage (default \"x\")"),
// sorted by name, hidden flags left out. Each line ends with "\n".
std::string FlagUsages(std::vector<const Flag*> flags);

// The value name and the usage text of a flag: a `quoted` word in the usage names the value
// ("read `file`" gives "file" and "read file"); otherwise the type's name ("string").
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag);

// Flags defined on `cmd` itself (local and persistent), and those it inherits from the
// persistent flags of its ancestors (nearest definition wins; local names shadow them).
std::vector<const Flag*> LocalFlags(const Command& cmd);
std::vector<const Flag*> InheritedFlags(const Command& cmd);

// `help [command]`: prints the help of the command the words name.
std::unique_ptr<Command> NewHelpCommand(std::string_view program);

}  // namespace torvane::cli
