/*
 * Joins a home path and the fixed folder names into the data directory's paths, as text alone:
 * nothing is looked up or created on disk.
 */
#include "core/data_dir.hpp"

#include <initializer_list>

namespace torvane::data_dir {

namespace {

// Joins with "/" as platform::JoinPath does (that library sits above this one).
std::string under(std::string_view home, std::initializer_list<std::string_view> parts) {
  std::string path(home);
  for (auto part : parts) {
    // Adds a slash only where one is needed: "/home/u" and "/home/u/" both give
    // "/home/u/.torvane". An empty path gets none, since a leading slash would make it absolute.
    if (!path.empty() && path.back() != '/') path += '/';
    path += part;
  }
  return path;
}

}  // namespace

std::string Root(std::string_view home) { return under(home, {kName}); }
std::string PluginsDir(std::string_view home) { return under(home, {kName, kPluginsDir}); }
std::string ScriptsDir(std::string_view home) { return under(home, {kName, kScriptsDir}); }
std::string CacheDir(std::string_view home) { return under(home, {kName, kCacheDir}); }
std::string BinariesDir(std::string_view home) {
  return under(home, {kName, kCacheDir, kBinariesDir});
}
std::string SecretsDir(std::string_view home) { return under(home, {kName, kSecretsDir}); }
std::string ConfigFile(std::string_view home) { return under(home, {kName, kConfigFile}); }

}  // namespace torvane::data_dir
