#include "cmd/alias_report.hpp"

#include <fmt/format.h>

#include "cli/quote.hpp"
#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "ui/sanitize.hpp"

namespace torvane::cmd {

namespace {

std::string shownWord(const std::string& word) {
  return cli::IsPlainShellWord(word) ? word : ui::Quote(word);
}

}  // namespace

std::string aliasCommandLine(const alias::Alias& a) {
  std::string line = shownWord(a.Command);
  for (const auto& arg : a.Args) line += " " + shownWord(arg);
  return line;
}

ShortNameGuard ShortNameGuard::ForInstalledPlugins(std::FILE* err) {
  std::map<std::string, std::string> words;
  std::set<std::string> names;
  for (const auto& plugin : scanPluginCommands({}, err).plugins) {
    // The name is recorded before the command list is looked at, so a plugin without a list still
    // counts as installed for WarnIfNoPlugin.
    names.insert(plugin.name);
    if (!plugin.commands) continue;
    for (const auto& command : *plugin.commands) {
      // The first plugin to offer a word is the one the command tree runs.
      words.emplace(command.name, plugin.name);
      for (const auto& word : command.aliases) words.emplace(word, plugin.name);
    }
  }
  return ShortNameGuard(std::move(words), std::move(names));
}

void ShortNameGuard::WarnIfNoPlugin(const alias::Alias& a, std::FILE* err) const {
  // An alias runs the plugin named by its command.
  if (plugins_.contains(a.Command)) return;
  printWarningTo(err, fmt::format("alias '{}': no installed plugin offers the command '{}'; "
                                  "install the plugin '{}' before running it",
                                  shownText(a.Name), shownText(a.Command), shownText(a.Command)));
}

ShortNameGuard::ShortNames ShortNameGuard::IndexShortNames(alias::Manager& store) {
  ShortNames index;
  auto all = store.List();
  if (!all) return index;
  for (const auto& a : *all) {
    if (std::string short_name = a.GenerateShortName(); !short_name.empty()) {
      index.emplace(std::move(short_name), a.Name);
    }
  }
  return index;
}

void ShortNameGuard::WarnAbout(const alias::Alias& a, alias::Manager& store, std::FILE* err) const {
  WarnAbout(a, IndexShortNames(store), err);
}

void ShortNameGuard::WarnAbout(const alias::Alias& a, const ShortNames& short_names,
                               std::FILE* err) const {
  const std::string short_name = a.GenerateShortName();
  if (short_name.empty()) return;
  const std::string word = shownText(short_name);
  if (auto it = plugin_words_.find(short_name); it != plugin_words_.end()) {
    printWarningTo(err,
                   fmt::format("alias '{}': short name '{}' takes over 'torvane {}' from plugin "
                               "'{}': that command now "
                               "runs this alias",
                               shownText(a.Name), word, word, shownText(it->second)));
  }
  auto [from, to] = short_names.equal_range(short_name);
  for (auto it = from; it != to; ++it) {
    if (it->second == a.Name) continue;
    printWarningTo(
        err,
        fmt::format(
            "alias '{}': short name '{}' is also the short name of alias '{}': 'torvane {}' runs "
            "only one of them",
            shownText(a.Name), word, shownText(it->second), word));
  }
}

alias::ImportObserver reportStoredAliases(alias::Manager& store, const ShortNameGuard& guard,
                                          std::FILE* out, std::FILE* err, PluginCheck check) {
  return [&store, &guard, out, err, check](const std::vector<alias::StoredAlias>& stored) {
    // One index for the whole batch: looking each alias up in the store would make a large
    // import quadratic.
    const auto short_names = ShortNameGuard::IndexShortNames(store);
    for (const auto& [a, replaced] : stored) {
      std::string text =
          fmt::format("{} alias '{}' (short name '{}'): {}\n", replaced ? "Replaced" : "Added",
                      shownText(a.Name), shownText(a.GenerateShortName()), aliasCommandLine(a));
      if (replaced) {
        text += fmt::format("  it was (short name '{}'): {}\n",
                            shownText(replaced->GenerateShortName()), aliasCommandLine(*replaced));
      }
      // An imported alias that hands secrets to its tool says so: it runs with their values.
      for (const auto& entry : a.Env) {
        text += fmt::format("  its environment gets {}\n", shownText(entry));
      }
      print(out, text);
      if (check == PluginCheck::Warn) guard.WarnIfNoPlugin(a, err);
      guard.WarnAbout(a, short_names, err);
    }
  };
}

}  // namespace torvane::cmd
