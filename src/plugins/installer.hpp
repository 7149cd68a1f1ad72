// Installing and removing plugin packages: a package is verified whole before anything is
// placed, and placed by one durable rename.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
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

// A package that passed every check, before it is placed.
struct CheckedPackage {
  PluginPackage package;
  std::string file_hash;  // SHA-256 of the whole package
};
// The whole file's SHA-256 against `expected_sha256` (when given, as an index lists it), then
// signature, executable hashes, ValidateManifest and CheckManifestRules, in that order.
Result<CheckedPackage> CheckPackage(std::string_view bytes, std::string_view expected_sha256 = {});

struct InstallResult {
  PluginManifest manifest;
  std::string signed_by;         // the trusted key (32 bytes) that signed it
  std::string previous_version;  // the version it replaced; empty when none was installed
  std::string path;
};

// Checks `bytes` (CheckPackage) and places them as `<plugins_dir>/<name>.tplugin`. Replacing a
// newer installed version needs `force`. On any failure nothing is written.
Result<InstallResult> InstallPackage(const std::string& plugins_dir, std::string_view bytes,
                                     bool force, std::string_view expected_sha256 = {});

// The version of the package installed under `name`, or nullopt when none is (or it is
// unreadable).
std::optional<std::string> InstalledVersion(const std::string& plugins_dir,
                                            const std::string& name);

// Where a plugin leaves files besides its package.
struct PluginFiles {
  std::string manifest_cache_file;  // its scan entry is dropped from this file
  std::string cached_executable;    // deleted when present
};
// Deletes `<plugins_dir>/<name>.tplugin`, its cached executable and its scan-cache entry.
// Error "plugin '<name>' is not installed" when there is no such package.
Status RemovePlugin(const std::string& plugins_dir, const std::string& name,
                    const PluginFiles& files);

}  // namespace torvane::plugins
