// The manifest cache file: scan results keyed by package name, guarded by the file's SHA-256.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/filetime.hpp"
#include "plugins/datetime.hpp"
#include "plugins/manifest.hpp"

namespace torvane::plugins {

// What a scan yields for one valid package.
struct PluginInfo {
  std::string name;
  std::string version;
  std::string description;
  std::string author;
  bool is_core = false;
  std::string file_hash;      // SHA-256 of the whole package file
  DateTime installed_at;      // the manifest's created_at
  DateTime last_verified;     // when a scan of this program last verified the package
  std::optional<std::vector<Command>> commands;

  bool operator==(const PluginInfo&) const = default;
};

struct CachedManifest {
  PluginInfo plugin_info;
  std::string file_hash;
  DateTime cached_at;
  // The package file's identity and change stamps when it hashed to `file_hash`. While the
  // file still shows them it is not hashed again; without them it is hashed on every scan.
  std::optional<platform::FileStamp> file_stamp;

  bool operator==(const CachedManifest&) const = default;
};

using CacheEntries = std::map<std::string, CachedManifest>;  // byte-wise key order

class ManifestCache {
 public:
  explicit ManifestCache(std::string cache_file) : cache_file_(std::move(cache_file)) {}
  const std::string& CacheFile() const { return cache_file_; }

  // The entries whose package file `<pluginsDir>/<key>.tplugin` still hashes to their
  // "file_hash", or still shows their stamps. A missing or malformed file is an error.
  Result<CacheEntries> Get(const std::string& plugins_dir) const;
  // Every entry that reads, whether or not its package is still there.
  Result<CacheEntries> Read() const;

  // Writes the whole file (mode 0644).
  Status Set(const CacheEntries& entries) const;

 private:
  std::string cache_file_;
};

// Creates `cacheDir` (failure ignored); the cache file is `<cacheDir>/manifests.json`.
ManifestCache NewManifestCache(const std::string& cache_dir);

// The cache file's text: two-space JSON, keys in the order of the records above.
std::string SerializeCache(const CacheEntries& entries);
// Reads the cache file's text by the package reading rules. An entry that does not read is
// left out; only a text that is no JSON object at all is an error.
Result<CacheEntries> ParseCache(std::string_view text);

}  // namespace torvane::plugins
