// Plugin commands: one top-level command per command of every valid installed plugin.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "cmd/root.hpp"
#include "core/data_dir.hpp"
#include "core/strings.hpp"
#include "platform/fs.hpp"
#include "plugins/installer.hpp"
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
  scanned.manager->SetBuiltinWords(BuiltinCommandWords());
  if (auto found = scanned.manager->GetPlugins()) {
    scanned.plugins = std::move(*found);
    scanned.clashes = scanned.manager->LastClashes();
  }
  return scanned;
}

namespace {

bool clashes(const ScannedPlugins& scanned, std::string_view word) {
  return std::any_of(
      scanned.clashes.begin(), scanned.clashes.end(),
      [&](const plugins::WordClash& c) { return plugins::SameCommandWord(c.word, word); });
}

// Why `word` runs no plugin, when it clashes: every party that offers it is named.
std::optional<std::string> clashMessage(const ScannedPlugins& scanned, std::string_view word) {
  std::vector<std::string> offering;
  std::string builtin;
  for (const auto& c : scanned.clashes) {
    if (!plugins::SameCommandWord(c.word, word)) continue;
    for (const std::string* name : {&c.plugin, &c.other}) {
      if (!name->empty() && std::find(offering.begin(), offering.end(), *name) == offering.end()) {
        offering.push_back(*name);
      }
    }
    if (!c.builtin.empty()) builtin = c.builtin;
  }
  if (offering.empty()) return std::nullopt;
  if (!builtin.empty()) {
    return fmt::format(
        "command '{}' of plugin {} is the built-in command '{}'; it runs no "
        "plugin",
        word, strings::Join(offering, " and "), builtin);
  }
  return fmt::format(
      "command '{}' is offered by more than one plugin ({}); remove all but one "
      "with 'torvane plugin remove <name>'",
      word, strings::Join(offering, ", "));
}

// A command for a clashing word that refuses to pick a plugin.
void injectClash(cli::Command& root, std::string word, std::string message) {
  auto c = std::make_unique<cli::Command>(std::move(word));
  c->disable_flag_parsing = true;
  c->run = [message = std::move(message)](cli::Command&, const cli::Args&) -> Status {
    return Fail(message);
  };
  root.Add(std::move(c));
}

// The command without the words that clash; nullopt when its own name does.
std::optional<plugins::Command> withoutClashes(const ScannedPlugins& scanned,
                                               const plugins::Command& command) {
  if (clashes(scanned, command.name)) return std::nullopt;
  plugins::Command kept = command;
  std::erase_if(kept.aliases, [&](const std::string& a) { return clashes(scanned, a); });
  return kept;
}

}  // namespace

void addPluginCommands(cli::Command& root, const ScannedPlugins& scanned) {
  for (const auto& plugin : scanned.plugins) {
    if (!plugin.commands) continue;
    for (const auto& command : *plugin.commands) {
      if (auto kept = withoutClashes(scanned, command)) {
        injectPluginCommand(root, scanned.manager, plugin.name, *kept);
      }
    }
  }
}

bool addPluginCommandNamed(cli::Command& root, const ScannedPlugins& scanned,
                           std::string_view word) {
  if (auto message = clashMessage(scanned, word)) {
    injectClash(root, std::string(word), std::move(*message));
    return true;
  }
  // The root's lookup: names first, then aliases, each in the order commands join the root.
  for (bool by_alias : {false, true}) {
    for (const auto& plugin : scanned.plugins) {
      if (!plugin.commands) continue;
      for (const auto& command : *plugin.commands) {
        bool match = by_alias ? std::find(command.aliases.begin(), command.aliases.end(), word) !=
                                    command.aliases.end()
                              : command.name == word;
        if (match) {
          auto kept = withoutClashes(scanned, command);
          if (!kept) {
            // Found by an alias while its name clashes: only the alias typed runs it.
            kept = command;
            kept->name = std::string(word);
            kept->aliases.clear();
          }
          injectPluginCommand(root, scanned.manager, plugin.name, *kept);
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace torvane::cmd
