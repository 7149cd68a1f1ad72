// What the alias commands report about the aliases they store: each one's full command line,
// what it replaced, and every short name that takes over another command.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "alias/manager.hpp"
#include "alias/types.hpp"

namespace torvane::cmd {

// The tool and its arguments as one line: plain words as they are, any other word quoted with
// escapes, so that spaces, empty words and control characters are visible.
std::string aliasCommandLine(const alias::Alias& a);

// The words that reach a plugin command (names and aliases of the commands of the installed
// plugins). `torvane <word>` tries aliases' short names before plugin commands, so an alias
// whose short name is one of these words takes that command over.
class ShortNameGuard {
 public:
  // Scans the installed plugins; the scan's warnings go to `err`.
  static ShortNameGuard ForInstalledPlugins(std::FILE* err);

  // Warns on `err` when the short name of `a` (stored or generated) is a plugin command word,
  // or the short name of another alias in `store`.
  void WarnAbout(const alias::Alias& a, alias::Manager& store, std::FILE* err) const;
  // Alias names by short name, for warning about many aliases of one store at once.
  using ShortNames = std::multimap<std::string, std::string>;
  static ShortNames IndexShortNames(alias::Manager& store);
  void WarnAbout(const alias::Alias& a, const ShortNames& short_names, std::FILE* err) const;
  // Warns on `err` when no installed plugin runs the command of `a`.
  void WarnIfNoPlugin(const alias::Alias& a, std::FILE* err) const;

 private:
  ShortNameGuard(std::map<std::string, std::string> plugin_words, std::set<std::string> plugins)
      : plugin_words_(std::move(plugin_words)), plugins_(std::move(plugins)) {}

  std::map<std::string, std::string> plugin_words_;  // word -> plugin
  std::set<std::string> plugins_;                    // names of the installed plugins
};

// What reportStoredAliases warns about besides short names. A template installed by name is
// meant to be run at once, so a missing plugin is worth a warning there; an import or the
// installation of every template sets up many aliases, for plugins yet to come.
enum class PluginCheck { Skip, Warn };

// For imports and template installs: prints on `out` one line per alias stored, "Added alias
// ..." or "Replaced alias ..." (with the replaced command line), and its warnings on `err`.
// The streams must outlive the observer.
alias::ImportObserver reportStoredAliases(alias::Manager& store, const ShortNameGuard& guard,
                                          std::FILE* out, std::FILE* err,
                                          PluginCheck check = PluginCheck::Skip);

}  // namespace torvane::cmd
