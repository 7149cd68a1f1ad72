#include "cmd/command_table.hpp"

#include <algorithm>
#include <array>

#include "cli/completion.hpp"
#include "cmd/commands.hpp"

namespace torvane::cmd {

namespace {

// A plain array beside the constructors, so the fast paths can tell a command word without
// building the tree: building and tearing it down would be most of a short run's work.
constexpr std::array<CommandRow, 10> kRows = {{
    {"alias", NewAliasCommand, false},
    // Neither group runs a plugin, so neither needs the plugin words.
    {"email", NewEmailCommand, false},
    {"plugin", NewPluginCommand, false},
    {"credits", NewCreditsCommand, false},
    {"secret", NewSecretCommand, false},
    {"version", NewVersionCommand, false},
    {cli::kHelpCommandName, nullptr, false},
    {cli::kCompletionCommandName, nullptr, false},
    // Completing a command line lists plugin commands too.
    {cli::kCompleteRequestName, nullptr, true},
    {cli::kCompleteRequestNoDescName, nullptr, true},
}};

}  // namespace

std::span<const CommandRow> CommandTable() { return kRows; }

const CommandRow* FindCommandRow(std::string_view word) {
  auto it = std::find_if(kRows.begin(), kRows.end(),
                         [&](const CommandRow& row) { return row.word == word; });
  return it == kRows.end() ? nullptr : &*it;
}

}  // namespace torvane::cmd
