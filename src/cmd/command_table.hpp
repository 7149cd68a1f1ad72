// The top-level commands, one row each: the one place a new command is added. The front end's
// fast paths, the words an alias short name or a plugin command may not take, the command tree
// and with it completion and the manual pages all come from these rows.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "cli/command.hpp"

namespace torvane::cmd {

struct CommandRow {
  std::string_view word;
  // Builds the command; null for the commands the parser adds to every root itself (help,
  // completion and the hidden completion requests).
  std::unique_ptr<cli::Command> (*make)();
  // Whether a run of it scans the installed plugins before dispatch: only for commands that
  // need the plugin command words (completion lists them).
  bool scans_plugins;
};

// Every row, in the order the commands join the root. A word of a row is never looked up as an
// alias short name: that look-up is only for first words outside the table.
std::span<const CommandRow> CommandTable();
// The row of `word`, or null.
const CommandRow* FindCommandRow(std::string_view word);

}  // namespace torvane::cmd
