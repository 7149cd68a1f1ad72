// The data directory's layout: the one place that names the folders and files the program
// keeps under the user's home directory. Every path into it is built from these.
#pragma once

#include <string>
#include <string_view>

namespace torvane::data_dir {

// In the home directory.
inline constexpr std::string_view kName = ".torvane";
// In the data directory.
inline constexpr std::string_view kPluginsDir = "plugins";
inline constexpr std::string_view kScriptsDir = "scripts";
inline constexpr std::string_view kCacheDir = "cache";
inline constexpr std::string_view kSecretsDir = "secrets";
inline constexpr std::string_view kConfigFile = "config.toml";
// In the plugins directory: package files end in this (compared exactly).
inline constexpr std::string_view kPackageExtension = ".tplugin";
// In the scripts directory.
inline constexpr std::string_view kAliasFile = "aliases.trove";
// In the cache directory.
inline constexpr std::string_view kManifestCacheFile = "manifests.json";
inline constexpr std::string_view kBinariesDir = "binaries";
inline constexpr std::string_view kTemplateRegistryFile = "template_registry.json";
// The registry addresses that have served a valid signature: from then on they must.
inline constexpr std::string_view kSignedRegistriesFile = "signed_registries.json";
// The plugin index and its signature as last downloaded (checked again on every read).
inline constexpr std::string_view kPluginIndexFile = "plugin_index.json";
inline constexpr std::string_view kPluginIndexSignatureFile = "plugin_index.json.sig";
// The address the cached index was downloaded from.
inline constexpr std::string_view kPluginIndexSourceFile = "plugin_index.source";
// The newest signed index time seen per index address: an older index is a replay.
inline constexpr std::string_view kPluginIndexSeenFile = "plugin_indexes_seen.json";
inline constexpr std::string_view kTemplatesDir = "templates";
// In the secrets directory.
inline constexpr std::string_view kSecretsDatabaseFile = "secrets.age";
inline constexpr std::string_view kIdentityFile = "identity.txt";
// Present while a reset is under way; names the backup that holds the old store.
inline constexpr std::string_view kResetMarkerFile = "reset-in-progress";

// Paths under `home`, which an empty text leaves relative (".torvane/plugins").
std::string Root(std::string_view home);         // <home>/.torvane
std::string PluginsDir(std::string_view home);   // <home>/.torvane/plugins
std::string ScriptsDir(std::string_view home);   // <home>/.torvane/scripts
std::string CacheDir(std::string_view home);     // <home>/.torvane/cache
std::string BinariesDir(std::string_view home);  // <home>/.torvane/cache/binaries
std::string SecretsDir(std::string_view home);   // <home>/.torvane/secrets
std::string ConfigFile(std::string_view home);   // <home>/.torvane/config.toml

}  // namespace torvane::data_dir
