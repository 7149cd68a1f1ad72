// The plugin manager: finds and verifies installed packages and hands out their executables.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "plugins/cache.hpp"
#include "plugins/installer.hpp"
#include "plugins/manifest.hpp"

namespace torvane::plugins {

// The verified executable for the build's platform. `bytes` stays valid while `storage` lives.
struct PluginBinary {
  std::string_view bytes;
  std::string verified_hash;  // the SHA-256 the package declares for it, checked on reading
  std::shared_ptr<const void> storage;
};

// How long a package file must have gone unchanged before the scan trusts its stamps instead
// of hashing it: longer than the file system's time stamp granularity, so that a change in the
// same tick as a scan's hashing still moves the status-change time past the one recorded.
inline constexpr std::chrono::seconds kStampSettleTime{2};

// Receives one scan warning, without the "Warning: " prefix and the line end.
using WarningSink = std::function<void(const std::string& message)>;

class PluginManager {
 public:
  explicit PluginManager(std::string plugins_dir);

  const std::string& PluginsDir() const { return plugins_dir_; }

  // Where scan warnings go. The default writes "Warning: <message>" lines to standard error:
  // standard output belongs to the command that runs (a plugin's output may be redirected
  // into a file), and the message holds outside text (file names, package contents) that a
  // terminal-facing caller should make safe first.
  // An empty sink restores the default.
  void SetWarningSink(WarningSink sink);

  // The program's own command words: a package that offers one is warned about by the scan.
  void SetBuiltinWords(std::vector<std::string> words) { builtin_words_ = std::move(words); }

  // Replaces kStampSettleTime for this manager.
  void SetStampSettleTime(std::chrono::nanoseconds settle) { stamp_settle_ = settle; }

  // Every valid package in `<pluginsDir>/*.tplugin`, in file-name order. Unchanged packages come
  // from the manifest cache; others are verified and the cache is rewritten. Broken packages,
  // and packages that break the manifest rules install applies, give one warning each and are
  // left out. Command words offered twice (FindWordClashes) give one warning each.
  Result<std::vector<PluginInfo>> ScanPlugins();
  Result<std::vector<PluginInfo>> ListPlugins() { return ScanPlugins(); }
  Result<std::vector<PluginInfo>> GetPlugins() { return ScanPlugins(); }
  // The command words the last scan found offered twice, among its packages and the built-in
  // words (FindWordClashes): computed once per scan, for the warnings and for the caller.
  const std::vector<WordClash>& LastClashes() const { return last_clashes_; }

  // The verified executable for the build's platform from `<pluginsDir>/<name>.tplugin`. Only a
  // valid name is looked up, and only a package that meets the manifest rules is handed out.
  Result<PluginBinary> ExtractPluginBinary(const std::string& name);
  // Its expected SHA-256.
  Result<std::string> GetPluginPayloadHash(const std::string& name);

  // Starts reading `<pluginsDir>/<name>.tplugin` on a helper thread: the SHA-256 of the whole
  // file (which the scan needs) and the package's verification (which a run needs) are
  // independent passes over the same mapped bytes, so they overlap instead of following each
  // other. Results are used only while the file's identity is unchanged.
  void Prefetch(const std::string& name);

  // Drops the packages kept from earlier reads (they hold the executables in memory).
  void ReleaseVerified();

  // Defined where they are used: a verified package, and what a prefetch read.
  struct Verified;
  struct Prefetched;

 private:
  Result<std::shared_ptr<const Verified>> loadVerified(const std::string& name);
  std::optional<std::string> prefetchedHash(const std::string& path);

  std::string plugins_dir_;
  WarningSink warn_;
  std::vector<std::string> builtin_words_;
  std::vector<WordClash> last_clashes_;
  std::chrono::nanoseconds stamp_settle_ = kStampSettleTime;
  // A package is read and verified once per manager, as long as its file stays the same.
  std::map<std::string, std::shared_ptr<const Verified>> verified_;
  std::string prefetch_name_;
  std::shared_future<std::shared_ptr<const Prefetched>> prefetch_;
};

PluginManager NewPluginManager(std::string plugins_dir);

// `<home>/.torvane/plugins`, created with its parents (mode 0755).
Result<std::string> GetPluginsDir();

// One entry of the plugins directory named like a package.
struct PackageFile {
  std::string path;
  bool is_directory = false;  // listed all the same: the scan reports it as unreadable
};
// The entries of `dir` whose name ends in ".tplugin" (compared exactly), in byte-wise order;
// an unreadable directory has none.
std::vector<PackageFile> ListPackageFiles(const std::string& dir);

// True when the file system can report on `path`.
bool fileExists(const std::string& path);

}  // namespace torvane::plugins
