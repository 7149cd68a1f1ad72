// Constructors of the command groups and the entry points shared across the command layer.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "core/error.hpp"
#include "plugins/cache.hpp"
#include "plugins/installer.hpp"

namespace torvane::plugins {
class PluginManager;
}

namespace torvane::cmd {

// Each group lives in its own file and registers its own subcommands and flags.
std::unique_ptr<cli::Command> NewAliasCommand();    // alias.cpp
std::unique_ptr<cli::Command> NewEmailCommand();    // email.cpp
std::unique_ptr<cli::Command> NewPluginCommand();   // plugin.cpp
std::unique_ptr<cli::Command> NewCreditsCommand();  // credits.cpp
std::unique_ptr<cli::Command> NewSecretCommand();   // secret.cpp
std::unique_ptr<cli::Command> NewVersionCommand();  // version.cpp

// The alias exists but no installed plugin offers its command: worth telling the user even on
// the path that otherwise takes a failed alias for "not an alias".
extern const ErrorKind kAliasPluginMissing;
// A leaf command with its texts, argument rule and handler (alias.cpp).
std::unique_ptr<cli::Command> newSubcommand(std::string use, std::string short_text,
                                            std::string long_text, cli::ArgRule rule,
                                            cli::RunFunc run);

// Runs the alias with this short name and returns the plugin's exit status; the error when it
// cannot (alias_quick.cpp).
Result<int> executeAliasQuickly(const std::string& short_name,
                                const std::vector<std::string>& args);

// The installed plugins, in the order their commands join the root, and their manager.
struct ScannedPlugins {
  std::shared_ptr<plugins::PluginManager> manager;
  std::vector<plugins::PluginInfo> plugins;
  std::vector<plugins::WordClash> clashes;  // words that run no plugin
};
// Scans the plugins; never fails (plugin_commands.cpp). `first_word`, the user's first word,
// lets a package named after it be read and verified while the scan runs. The manager's
// warnings go to `err`, which must outlive it.
ScannedPlugins scanPluginCommands(std::string_view first_word = {}, std::FILE* err = stderr);
// Adds one top-level command per plugin command, leaving out the words that clash.
void addPluginCommands(cli::Command& root, const ScannedPlugins& scanned);
// Adds only the plugin command the root would find for `word`; false when none has that name.
// A word that clashes gets a command that fails naming everyone who offers it.
bool addPluginCommandNamed(cli::Command& root, const ScannedPlugins& scanned,
                           std::string_view word);
// Adds one plugin command to the root: flag parsing off, the handler runs the plugin.
void injectPluginCommand(cli::Command& root, const std::shared_ptr<plugins::PluginManager>& manager,
                         const std::string& plugin_name, const plugins::Command& command);

// What a plugin's child finds in its environment: the command or alias word that started it
// (the plugin's name when run as `plugin <name>`), and the plugin's name.
inline constexpr std::string_view kPluginCommandEnv = "TORVANE_PLUGIN_COMMAND";
inline constexpr std::string_view kPluginNameEnv = "TORVANE_PLUGIN_NAME";

// Makes sure a verified copy of the plugin's executable is cached and runs it with the
// terminal attached; `command_name` is the word the user typed. Returns the child's exit status (-1
// when it ended without one), which becomes the process's (plugin_exec.cpp).
Result<int> executePluginCommand(plugins::PluginManager& manager, const std::string& plugin_name,
                                 const std::string& command_name,
                                 const std::vector<std::string>& args,
                                 const std::vector<std::string>& added_env = {});
// Creates the plugins directory and a manager for it whose warnings go to `warnings`
// (plugin_exec.cpp).
Result<plugins::PluginManager> initializePluginManager(std::FILE* warnings);
// A warning sink that prints each warning on `err` (plugin_exec.cpp).
std::function<void(const std::string& message)> warningsTo(std::FILE* err);

// The program's own invocation name (argv[0]), recorded by Execute.
const std::string& InvocationName();

// The whole run: fast paths, plugin loading, dispatch. Returns the exit status. What the program
// itself prints goes to `out` and `err` (programs it runs write to the process's own streams).
int Execute(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace torvane::cmd
