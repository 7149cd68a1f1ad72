// The template registry: a remote JSON list of ready-made aliases, cached for a day, and
// the download and import of its template files.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alias/manager.hpp"
#include "core/error.hpp"
#include "net/http.hpp"

namespace torvane::alias {

struct TemplateMetadata {
  int64_t ID = 0;
  std::string Name;
  std::string ShortName;
  std::string Description;
  std::string Category;
  std::string Plugin;
  std::vector<std::string> Tags;
  std::string Version;
  std::string DownloadURL;
  std::string SHA256;  // of the template file, checked after download when given
  // Listed by a registry whose signature verified: then SHA256 is required.
  bool FromSignedRegistry = false;
};

struct TemplateCategory {
  std::string Name;
  std::string Description;
  int64_t Count = 0;  // as published
};

struct RegistryStats {
  int64_t TotalTemplates = 0;
  std::vector<std::string> PluginsUsed;
  std::string LastUpdated;
};

struct TemplateRegistry {
  std::string Version;
  std::string GeneratedAt;
  std::string Description;
  std::vector<TemplateMetadata> Templates;
  std::vector<TemplateCategory> Categories;
  RegistryStats Stats;
  // A signature file beside the registry verified with a trusted key. Without one the
  // registry is used as it is, and said to be unsigned.
  bool Signed = false;
};

// Decodes a registry document. Missing members read as empty values, unknown ones are
// ignored, names match without regard to case; a member of the wrong type is an error.
Result<TemplateRegistry> ParseRegistry(std::string_view text);

extern const ErrorKind kTemplateNotFound;  // "template not found"

inline constexpr char kRegistryPath[] = "/dist/templates/registry.json";
inline constexpr std::chrono::hours kRegistryMaxAge{24};
inline constexpr std::chrono::seconds kHTTPTimeout{30};
// Far above any real registry or template file; a longer answer is refused while it arrives
// and nothing of it is cached.
inline constexpr size_t kMaxRegistryBytes = size_t{4} << 20;
inline constexpr size_t kMaxTemplateBytes = size_t{1} << 20;
inline constexpr size_t kMaxSignatureBytes = 1024;
// Beside the registry: the signature over its exact bytes (128 hexadecimal digits, line end).
inline constexpr char kSignatureSuffix[] = ".sig";

// The registry address: TORVANE_REGISTRY_URL when set and not empty, else the build
// setting, followed by kRegistryPath.
std::string RegistryURL();

struct CacheInfo {
  std::chrono::system_clock::duration age{};  // negative when the file is dated in the future
  bool exists = false;
};

// The registry kept in `cache_dir`, whatever its age; never fetched. For shell completion,
// which must stay quick and quiet.
Result<TemplateRegistry> ReadCachedRegistry(const std::string& cache_dir);

class TemplateManager {
 public:
  // Creates the cache directory and its templates directory.
  static Result<TemplateManager> New(const std::string& cache_dir,
                                     std::chrono::milliseconds timeout = kHTTPTimeout);

  // Always from the network; the raw body replaces the cache only when it decodes.
  Result<TemplateRegistry> FetchRegistry() const;
  Result<TemplateRegistry> RefreshRegistry() const { return FetchRegistry(); }
  // From the cache when it is younger than a day and `force` is off, else fetched.
  Result<TemplateRegistry> LoadRegistry(bool force) const;

  Result<std::vector<TemplateMetadata>> ListTemplates() const;
  Result<std::vector<TemplateCategory>> GetCategories() const;
  // The first template whose name or short name is `name`.
  Result<TemplateMetadata> GetTemplate(const std::string& name) const;
  Result<std::vector<TemplateMetadata>> SearchTemplates(const std::string& query) const;
  // Downloads the template's file into the templates directory; returns its path.
  Result<std::string> DownloadTemplate(const TemplateMetadata& tmpl) const;
  // Stores the template's alias in `store` (Manager::InstallTemplateFile: an alias of its name
  // that the user made or imported is replaced only with `force`); `on_stored` as for
  // Manager::ImportFromFile.
  Status InstallTemplate(const std::string& name, Manager& store, bool force = false,
                         const ImportObserver& on_stored = nullptr) const;
  // Installs every template; failures (kNotFromTemplate for a kept alias) are reported
  // through `on_failure` and skipped.
  Result<int> InstallAllTemplates(
      Manager& store,
      const std::function<void(const std::string& name, const Error& err)>& on_failure,
      bool force = false, const ImportObserver& on_stored = nullptr) const;
  Result<CacheInfo> GetCacheInfo() const;
  // The template's file: the cached copy when it matches the registry's sha256 (no network
  // needed), else downloaded.
  Result<std::string> TemplateFile(const TemplateMetadata& tmpl) const;

  const std::string& RegistryFile() const { return registry_file_; }
  const std::string& TemplatesDir() const { return templates_dir_; }

 private:
  TemplateManager(std::string cache_dir, std::chrono::milliseconds timeout);
  // The registry's signature file, or nullopt when the server has none.
  Result<std::optional<std::string>> fetchSignature() const;
  // Whether the registry at `url` has served a valid signature before.
  Result<bool> wasSigned(const std::string& url) const;
  Status recordSigned(const std::string& url) const;

  std::string cache_dir_;
  std::string registry_file_;
  std::string templates_dir_;
  std::string signed_file_;
  net::Client http_client_;  // one time limit per request: connection, headers and body
};

// An age in whole units, truncated towards zero: a count of seconds, minutes, hours or days
// ("5 minutes").
std::string formatDuration(std::chrono::system_clock::duration d);

inline Result<TemplateManager> NewTemplateManager(const std::string& cache_dir) {
  return TemplateManager::New(cache_dir);
}

}  // namespace torvane::alias
