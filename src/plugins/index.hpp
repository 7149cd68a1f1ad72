// The signed plugin index: what can be installed by name, and where it comes from.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "net/http.hpp"
#include "plugins/datetime.hpp"

namespace torvane::plugins {

struct IndexEntry {
  std::string name;
  std::string version;
  std::string description;
  std::string author;
  std::string url;     // the package's address, absolute or relative to the index's base
  std::string sha256;  // of the whole package file, 64 lower-case hexadecimal digits
  int64_t size = 0;    // of the whole package file, in bytes
  // The words the package's commands answer to (names and aliases), so a search for a command
  // finds the package that offers it; written only when not empty.
  std::vector<std::string> commands;

  bool operator==(const IndexEntry&) const = default;
};

// When a signed index was made and until when it may be used: a replayed older index or a
// frozen one shows by these.
struct IndexValidity {
  DateTime generated_at;
  DateTime expires;

  bool operator==(const IndexValidity&) const = default;
};

struct PluginIndex {
  std::vector<IndexEntry> plugins;
  std::optional<IndexValidity> validity;  // nullopt: an index of the older form, without them
  std::string signed_by;                  // the trusted key (32 bytes) whose signature matched

  const IndexEntry* Find(std::string_view name) const;
};

inline constexpr char kIndexFile[] = "index.json";
inline constexpr char kIndexSignatureFile[] = "index.json.sig";
inline constexpr std::chrono::hours kIndexMaxAge{24};

// Reads `index.json`: {"generated_at": time, "expires": time, "plugins": [entries]}. The two
// RFC 3339 times come together or not at all (the older form), and the index expires after it
// was made. Every entry needs a valid plugin name, a version, a url, a 64-digit lower-case
// sha256 and a size of at least 0; any flaw refuses the whole index.
Result<PluginIndex> ParseIndex(std::string_view text);
// The text of `index.json` for `entries` (two-space JSON, a line end at the end), with the
// times when given.
std::string WriteIndex(const std::vector<IndexEntry>& entries,
                       const std::optional<IndexValidity>& validity = std::nullopt);

// Whether `index`, fetched from `base`, may be used at `now` given the newest `generated_at`
// seen for that address (nullopt: none seen, or only indexes of the older form): an index made
// before it, an expired one, and one of the older form once a newer-form one was seen are
// refused.
Status CheckIndexValidity(const PluginIndex& index, std::string_view base,
                          const std::optional<DateTime>& newest_seen, const DateTime& now);

// Reads and verifies an index and its signature with the built-in keys.
Result<PluginIndex> VerifyIndex(std::string_view index_text, std::string_view signature_text);

// The index's base address: TORVANE_PLUGIN_INDEX_URL from the environment, else the build
// setting; no trailing "/".
std::string IndexBaseURL();
// An entry's package address: its url when absolute, else under the base address.
std::string ResolvePackageURL(std::string_view base, std::string_view url);

// The index as last downloaded, kept under `cache_dir` for kIndexMaxAge (or until it expires)
// and only for the base address it came from; verified on every read, so a cached copy altered
// on disk is refused like a downloaded one. A downloaded index must pass CheckIndexValidity
// against the newest one seen for its address, which is recorded. `force` downloads it again
// whatever the cache holds.
class IndexClient {
 public:
  IndexClient(std::string cache_dir, std::chrono::milliseconds timeout);
  Result<PluginIndex> Load(bool force = false) const;
  const net::Client& Http() const { return http_; }

 private:
  Result<PluginIndex> fetch() const;
  // The newest `generated_at` seen for `base`, and recording a newer one.
  std::optional<DateTime> newestSeen(const std::string& base) const;
  Status recordSeen(const std::string& base, const DateTime& generated_at) const;
  std::string cache_dir_;
  net::Client http_;
};

}  // namespace torvane::plugins
