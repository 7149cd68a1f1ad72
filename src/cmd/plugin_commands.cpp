// Plugin commands: one top-level command per command of every valid installed plugin.
#include <algorithm>
#include <memory>

#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "core/data_dir.hpp"
#include "platform/fs.hpp"
#include "plugins/manager.hpp"

namespace torvane::cmd {

void injectPluginCommand(cli::Command& root, const std::shared_ptr<plugins::PluginManager>& manager,
                         const std::string& plugin_name, const plugins::Command& command) {
  auto c = std::make_unique<cli::Command>(command.name);
  // Help and completion make the package's text safe for the terminal when they show it.
  c->short_text = command.description;
  c->long_text = command.description;
  if (!command.usage.empty()) c->long_text += "\n\nUsage:\n  " + command.usage;
  c->outside_text = true;
  if (!command.aliases.empty()) c->aliases = command.aliases;
  // Every word after the command, "--help" included, belongs to the plugin.
  c->disable_flag_parsing = true;
  std::string command_name = command.name;
  c->run = [manager, plugin_name, command_name](cli::Command& cmd,
                                                const cli::Args& args) -> Status {
    const std::string& word = cmd.CalledAs().empty() ? command_name : cmd.CalledAs();
    auto status = executePluginCommand(*manager, plugin_name, word, args);
    if (!status) return Fail(status.error());
    cmd.SetExitStatus(*status);
    return Ok();
  };
  root.Add(std::move(c));
}

ScannedPlugins scanPluginCommands(std::string_view first_word, std::FILE* err) {
  ScannedPlugins scanned;
  auto home = platform::HomeDir();
  if (!home) return scanned;
  scanned.manager = std::make_shared<plugins::PluginManager>(
      plugins::NewPluginManager(data_dir::PluginsDir(*home)));
  // Most plugins offer a command named after themselves: verifying that package alongside the
  // scan overlaps the two largest passes over its bytes. A wrong guess costs a helper thread.
  if (!first_word.empty() && first_word.find('/') == std::string_view::npos &&
      first_word[0] != '.') {
    scanned.manager->Prefetch(std::string(first_word));
  }
  scanned.manager->SetWarningSink(warningsTo(err));
  auto found = scanned.manager->GetPlugins();
  if (found) scanned.plugins = std::move(*found);
  return scanned;
}

void addPluginCommands(cli::Command& root, const ScannedPlugins& scanned) {
  for (const auto& plugin : scanned.plugins) {
    if (!plugin.commands) continue;
    for (const auto& command : *plugin.commands) {
      injectPluginCommand(root, scanned.manager, plugin.name, command);
    }
  }
}

bool addPluginCommandNamed(cli::Command& root, const ScannedPlugins& scanned,
                           std::string_view word) {
  // The root's lookup: names first, then aliases, each in the order commands join the root.
  for (bool by_alias : {false, true}) {
    for (const auto& plugin : scanned.plugins) {
      if (!plugin.commands) continue;
      for (const auto& command : *plugin.commands) {
        bool match = by_alias ? std::find(command.aliases.begin(), command.aliases.end(), word) !=
                                    command.aliases.end()
                              : command.name == word;
        if (match) {
          injectPluginCommand(root, scanned.manager, plugin.name, command);
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace torvane::cmd
