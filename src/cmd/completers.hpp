// Shell-completion candidates for the names the commands take: aliases, templates, secrets.
// None may ask a question or reach the network: a shell runs them at every tab.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace torvane::cmd {

// Stored alias names (with their descriptions), for the first positional word.
std::vector<std::string> completeAliasNames(cli::Command& cmd, const cli::Args& args,
                                            std::string_view to_complete);
// Alias short names that run an alias (not taken by a command), for the first word.
std::vector<std::string> completeAliasShortNames(cli::Command& cmd, const cli::Args& args,
                                                 std::string_view to_complete);
// Template names from the cached registry, however old; nothing without a cache.
std::vector<std::string> completeTemplateNames(cli::Command& cmd, const cli::Args& args,
                                               std::string_view to_complete);
// Secret names, only when the store opens without a password (the age key file method);
// nothing otherwise.
std::vector<std::string> completeSecretNames(cli::Command& cmd, const cli::Args& args,
                                             std::string_view to_complete);
// The same for a flag's value: any positional words before it.
std::vector<std::string> completeSecretNamesAnywhere(cli::Command& cmd, const cli::Args& args,
                                                     std::string_view to_complete);

// Installed plugin names (package file names, nothing is verified at a tab), each once: for
// the first word, or with `every_word` for every word not given yet.
cli::CompleteFunc completeInstalledPlugins(bool every_word);
// A flag's fixed values.
cli::CompleteFunc completeChoices(std::vector<std::string> choices);

}  // namespace torvane::cmd
