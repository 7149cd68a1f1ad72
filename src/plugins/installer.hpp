// Installing and removing plugin packages: a package is verified whole before anything is
// placed, and placed by one durable rename.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "plugins/cache.hpp"
#include "plugins/manifest.hpp"

namespace torvane::plugins {

// -1, 0 or 1 as version `a` is older than, the same as or newer than `b`. Dot-separated parts
// compare as numbers when both are numbers, otherwise as text; a leading "v" and "+build"
// metadata are ignored; a pre-release ("1.0.0-rc.1") comes before its release.
int CompareVersions(std::string_view a, std::string_view b);

// A plugin's name names its package file: letters, digits, ".", "_" and "-", starting with a
// letter or a digit, at most 64 bytes.
Status ValidatePluginName(std::string_view name);

// The rules a manifest meets to be installed (the packaging tool applies the same): a valid
// name; a version of printable characters without spaces; command and alias words that are
// printable, without spaces or "/", not starting with "-", each used once; platform keys of
// the form <os>-<arch> in lower-case letters and digits.
Status CheckManifestRules(const PluginManifest& m);
// The part of those rules that names follow (the plugin's name and its command words): what
// the scan and a run hold every package to, as names become paths and commands.
Status CheckManifestNames(const PluginManifest& m);

// A package that passed every check, before it is placed.
struct CheckedPackage {
  PluginPackage package;
  std::string file_hash;  // SHA-256 of the whole package
};
// The whole file's SHA-256 against `expected_sha256` (when given, as an index lists it), then
// signature, executable hashes, ValidateManifest and CheckManifestRules, in that order.
Result<CheckedPackage> CheckPackage(std::string_view bytes, std::string_view expected_sha256 = {});

// The command words a package offers: its commands' names and aliases.
std::vector<std::string> CommandWords(const std::optional<std::vector<Command>>& commands);

// Two words that name the same command: the command line is typed by people, who cannot tell
// "Hello" from "hello" apart at a glance.
bool SameCommandWord(std::string_view a, std::string_view b);

// The first word of `m` that a built-in command (one of `builtin_words`) or another installed
// plugin (one in `installed` with another name) offers: "command 'x' of plugin a is already
// offered by plugin b" or "... is a built-in command". Ok when none clashes.
Status CheckCommandWords(const PluginManifest& m, const std::vector<PluginInfo>& installed,
                         const std::vector<std::string>& builtin_words);

// A command word that more than one party offers: the plugin `plugin` and either the built-in
// command `builtin` or the plugin `other`. Such a word runs no plugin.
struct WordClash {
  std::string word;  // as `plugin` spells it
  std::string plugin;
  std::string other;    // empty for a built-in
  std::string builtin;  // empty for another plugin
};
// Every clash among `plugins` (one per word and pair, in scan order); entries of one name are
// one plugin, as they run one package.
std::vector<WordClash> FindWordClashes(const std::vector<PluginInfo>& plugins,
                                       const std::vector<std::string>& builtin_words);

// What an install is held to besides the package's own checks.
struct InstallOptions {
  bool force = false;  // allows an older version and another signing key
  // From an index entry: the whole file's SHA-256 and the name and version it lists.
  std::string expected_sha256;
  std::string expected_name;
  std::string expected_version;
  // The words taken already: the program's own commands and the installed plugins'.
  std::vector<std::string> builtin_words;
  std::vector<PluginInfo> installed;
};

struct InstallResult {
  PluginManifest manifest;
  std::string signed_by;         // the trusted key (32 bytes) that signed it
  std::string previous_version;  // the version it replaced; empty when none was installed
  std::string path;
};

// Checks `bytes` (CheckPackage, then the index entry's name and version, the command words and
// the signing key) and places them as `<plugins_dir>/<name>.tplugin`. Replacing a newer
// installed version, or one signed by another trusted key, needs `force`. On any failure
// nothing is written.
Result<InstallResult> InstallPackage(const std::string& plugins_dir, std::string_view bytes,
                                     const InstallOptions& options);

// The version of the package installed under `name`, or nullopt when none is (or it is
// unreadable).
std::optional<std::string> InstalledVersion(const std::string& plugins_dir,
                                            const std::string& name);

// Where a plugin leaves files besides its package.
struct PluginFiles {
  std::string manifest_cache_file;  // its scan entry is dropped from this file
  std::string cached_executable;    // deleted when present
};
// What a removal deleted.
struct RemoveResult {
  bool cached_executable = false;
  bool scan_entry = false;
  bool package = false;
  // "the cached executable, the scan entry, the package": the steps done, in order.
  std::string Steps() const;
};
// Deletes the cached executable of `name`, its scan-cache entry and then, last,
// `<plugins_dir>/<name>.tplugin`. Error "plugin '<name>' is not installed" when there is no
// such package; a failure later on names what was removed before it.
Result<RemoveResult> RemovePlugin(const std::string& plugins_dir, const std::string& name,
                                  const PluginFiles& files);

}  // namespace torvane::plugins
