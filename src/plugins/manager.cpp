#include "plugins/manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "core/parallel.hpp"
#include "platform/filetime.hpp"
#include "platform/fs.hpp"
#include "platform/mapped_file.hpp"
#include "plugins/installer.hpp"
#include "plugins/signature.hpp"
#include "trust/crypto.hpp"
#include "version/version.hpp"
#include "platform/std_stream.hpp"

namespace torvane::plugins {

namespace {

constexpr std::string_view kExtension = data_dir::kPackageExtension;

// `<dir>/*.tplugin` in byte-wise order, directories included.
std::vector<std::string> matchPackages(const std::string& dir) {
  std::vector<std::string> paths;
  for (auto& file : ListPackageFiles(dir)) paths.push_back(std::move(file.path));
  return paths;
}

// The cache key of a package file: its name without the extension.
std::string keyOf(const std::string& path) {
  std::string name = platform::BaseName(path);
  return name.substr(0, name.size() - kExtension.size());
}

// Without a home directory the empty string is passed on instead of an error, so a scan still
// runs.
std::string cacheDir() {
  auto home = platform::HomeDir();
  return data_dir::CacheDir(home ? *home : std::string());
}

// One matched file as the scan sees it before deciding whether to hash it.
struct Scanned {
  std::string path;
  Result<platform::FileStamp> stamp = Fail("not read");
  Result<std::string> hash = std::string();
  bool stamp_hit = false;  // the cached entry's stamps match: no hash needed
};

// Hashes the files that need it, spread over the cores when there is enough to hash. `known`
// gives a hash already computed for a path, if any.
void hashChanged(std::vector<Scanned>& files,
                 const std::function<std::optional<std::string>(const std::string&)>& known) {
  std::vector<size_t> todo;
  size_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].stamp_hit) continue;
    if (auto hash = known(files[i].path)) {
      files[i].hash = *hash;
      continue;
    }
    todo.push_back(i);
    if (files[i].stamp) total += static_cast<size_t>(files[i].stamp->size);
  }
  ParallelFor(todo.size(), total >= kParallelThreshold, [&](size_t i) {
    files[todo[i]].hash = trust::ComputeFileHash(files[todo[i]].path);
  });
}

// `installed_at` takes the manifest's creation time. ScanPlugins returns cached infos unchanged,
// so `last_verified` stays at the time the package was really verified, not the time of the latest
// scan.
PluginInfo infoFrom(const PluginManifest& m, const std::string& file_hash) {
  PluginInfo p;
  p.name = m.name;
  p.version = m.version;
  p.description = m.description;
  p.author = m.author;
  p.is_core = m.is_core;
  p.file_hash = file_hash;
  p.installed_at = m.created_at;
  p.last_verified = Now();
  p.commands = m.commands;
  return p;
}

// The name rules for what the cache kept of a package.
Status checkInfo(const PluginInfo& info) {
  PluginPackage pkg;
  PluginManifest& m = pkg.manifest;
  m.name = info.name;
  m.version = info.version;
  m.author = info.author;
  m.is_core = info.is_core;
  m.commands = info.commands;
  if (auto st = ValidateManifest(pkg); !st) return st;
  return CheckManifestNames(m);
}

void warnOnStderr(const std::string& message) {
  std::string line = "Warning: " + message + "\n";
  (void)platform::WriteStream(stderr, line);
}

}  // namespace

// A package together with the stamp of the file it was read from; loadVerified reuses it only
// while the two stamps are equal.
struct PluginManager::Verified {
  platform::FileStamp stamp;  // cppcheck-suppress unusedStructMember ; compared in loadVerified()
  PluginPackage package;
};

struct PluginManager::Prefetched {
  std::string path;
  platform::FileStamp stamp;  // the file was this one before and after it was read
  std::optional<std::string> file_hash;  // only when another core was free to compute it
  std::shared_ptr<const Verified> verified;  // nullptr when it did not verify
};

namespace {

// The package's verification and, when the file is large enough to repay a second core, the
// SHA-256 of the whole file beside it over the same mapping. A scan whose cache entry still
// matches the file's stamps needs no hash, so a small package is not hashed ahead.
std::shared_ptr<const PluginManager::Prefetched> readPackage(const std::string& path,
                                                             bool parallel) {
  auto before = platform::Stamp(path);
  auto file = platform::MappedFile::Open(path);
  if (!before || !file) return nullptr;
  std::optional<std::string> hash;
  Result<PluginPackage> pkg = Fail("not read");
  if (parallel) {
    RunBoth(
        true, [&] { hash = trust::Sha256Hex(file->bytes()); },
        [&] { pkg = ExtractPackage(file->bytes()); });
  } else {
    pkg = ExtractPackage(file->bytes());
  }
  auto after = platform::Stamp(path);
  // cppcheck-suppress knownConditionTrueFalse ; the file may change meanwhile
  if (file->Damaged() || !after || !(*after == *before)) return nullptr;
  auto p = std::make_shared<PluginManager::Prefetched>();
  p->path = path;
  p->stamp = *before;
  p->file_hash = std::move(hash);
  if (pkg) {
    p->verified =
        std::make_shared<const PluginManager::Verified>(PluginManager::Verified{*before, *pkg});
  }
  return p;
}

}  // namespace

void PluginManager::Prefetch(const std::string& name) {
  std::string path = platform::JoinPath(plugins_dir_, name + std::string(kExtension));
  auto stamp = platform::Stamp(path);
  // A missing file is not reported here; the call that needs the package does that.
  if (!stamp) return;
  prefetch_name_ = name;
  if (static_cast<size_t>(stamp->size) < kParallelThreshold) {
    // A small package is read faster than a helper thread starts: read it here, once, instead
    // of mapping it for the scan's hash and again for the run.
    std::promise<std::shared_ptr<const Prefetched>> done;
    // The promise is fulfilled at once, so the code that uses `prefetch_` handles small and large
    // packages alike.
    done.set_value(readPackage(path, false));
    prefetch_ = done.get_future().share();
    return;
  }
  try {
    // The task owns a copy of the path and does not use the manager, because it can still be
    // running after this function returns.
    prefetch_ = std::async(std::launch::async, [path] { return readPackage(path, true); }).share();
  } catch (...) {
    // No thread to spare: everything is read when needed instead.
    prefetch_name_.clear();
  }
}

void PluginManager::ReleaseVerified() {
  verified_.clear();
  // Dropping the last reference to a std::async result waits for its task, so this can block while
  // a prefetch is running. Executables already handed out stay valid through their own `storage`.
  prefetch_ = {};
  prefetch_name_.clear();
}

std::optional<std::string> PluginManager::prefetchedHash(const std::string& path) {
  if (!prefetch_.valid()) return std::nullopt;
  auto p = prefetch_.get();
  if (p == nullptr || p->path != path || !p->file_hash) return std::nullopt;
  auto now = platform::Stamp(path);
  if (!now || !(*now == p->stamp)) return std::nullopt;
  return p->file_hash;
}

PluginManager::PluginManager(std::string plugins_dir)
    : plugins_dir_(std::move(plugins_dir)), warn_(warnOnStderr) {}

void PluginManager::SetWarningSink(WarningSink sink) {
  warn_ = sink ? std::move(sink) : WarningSink(warnOnStderr);
}

PluginManager NewPluginManager(std::string plugins_dir) {
  return PluginManager(std::move(plugins_dir));
}

Result<std::string> GetPluginsDir() {
  auto home = platform::HomeDir();
  if (!home) return Wrap(home.error(), "failed to get home directory");
  std::string dir = data_dir::PluginsDir(*home);
  if (auto st = platform::MkdirAll(dir, platform::Protection::Shared); !st) {
    return Wrap(st.error(), "failed to create plugins directory");
  }
  return dir;
}

std::vector<PackageFile> ListPackageFiles(const std::string& dir) {
  std::vector<PackageFile> files;
  auto entries = platform::ReadDir(dir);
  if (!entries) return files;
  for (const auto& entry : *entries) {
    // The extension runs from the last "."; ".tplugin" holds no other, so a suffix test is
    // the same check.
    if (!entry.name.ends_with(kExtension)) continue;
    files.push_back(PackageFile{platform::JoinPath(dir, entry.name), entry.is_directory});
  }
  // All paths share the same directory prefix, so this orders by file name, extension included:
  // "a-b.tplugin" comes before "a.tplugin" because "-" sorts before ".".
  std::sort(files.begin(), files.end(),
            [](const PackageFile& a, const PackageFile& b) { return a.path < b.path; });
  return files;
}

bool fileExists(const std::string& path) { return platform::PathExists(path); }

Result<std::vector<PluginInfo>> PluginManager::ScanPlugins() {
  ManifestCache cache = NewManifestCache(cacheDir());
  CacheEntries stored;
  if (auto got = cache.Read()) stored = std::move(*got);

  // The clock before any stamp is taken: a stamp is trusted later only when the file had not
  // changed for `stamp_settle_` before this, so that a change in the same clock tick as the
  // hashing cannot leave the stamps as recorded.
  const auto scan_start = std::chrono::system_clock::now();
  std::vector<Scanned> files;
  for (auto& path : matchPackages(plugins_dir_)) {
    Scanned& f = files.emplace_back();
    f.path = std::move(path);
    f.stamp = platform::Stamp(f.path);
    auto hit = stored.find(keyOf(f.path));
    f.stamp_hit = f.stamp && hit != stored.end() && hit->second.file_stamp &&
                  *hit->second.file_stamp == *f.stamp;
  }
  hashChanged(files, [this](const std::string& path) { return prefetchedHash(path); });
  auto settled = [&](const Scanned& f) -> std::optional<platform::FileStamp> {
    if (!f.stamp || scan_start - f.stamp->ctime < stamp_settle_) return std::nullopt;
    return *f.stamp;
  };

  std::vector<PluginInfo> result;
  result.reserve(files.size());
  CacheEntries fresh;
  // Whether `fresh` will differ from `stored`, kept as it is built: comparing whole entries
  // afterwards, and copying them in, cost more than the rest of an unchanged scan.
  bool changed = false;
  for (const auto& f : files) {
    std::string key = keyOf(f.path);
    if (!f.hash) {
      warn_(fmt::format("failed to compute hash for {}: {}", f.path, f.hash.error().Message()));
      continue;
    }
    // An entry that breaks the rules (damaged, or written before they held) does not decide:
    // the package is verified again, and judged as it reads now.
    if (auto hit = stored.find(key);
        hit != stored.end() && (f.stamp_hit || hit->second.file_hash == *f.hash) &&
        checkInfo(hit->second.plugin_info)) {
      result.push_back(hit->second.plugin_info);
      // Each key is looked up once, so the stored entry can be given up.
      CachedManifest& entry = fresh.emplace(std::move(key), std::move(hit->second)).first->second;
      if (!f.stamp_hit) {
        auto stamp = settled(f);
        changed = changed || stamp != entry.file_stamp;
        entry.file_stamp = stamp;
      }
      continue;
    }
    auto file = platform::MappedFile::Open(f.path);
    if (!file) {
      warn_(fmt::format("failed to read {}: {}", f.path, file.error().Message()));
      continue;
    }
    auto pkg = ExtractPackage(file->bytes());
    if (pkg && file->Damaged()) pkg = Fail(file->DamagedError());
    if (!pkg) {
      warn_(fmt::format("failed to extract plugin {}: {}", key, pkg.error().Message()));
      continue;
    }
    Status valid = ValidateManifest(*pkg);
    if (valid) valid = CheckManifestNames(pkg->manifest);
    if (!valid) {
      warn_(fmt::format("invalid manifest for {}: {}", key, valid.error().Message()));
      continue;
    }
    PluginInfo info = infoFrom(pkg->manifest, *f.hash);
    result.push_back(info);
    fresh[key] = CachedManifest{std::move(info), *f.hash, Now(), settled(f)};
    changed = true;
  }
  // Every key of an unchanged `fresh` is one of `stored`; the same count means the same keys.
  // Also drops the entries of packages that are gone, and those that did not read.
  if (changed || fresh.size() != stored.size()) (void)cache.Set(fresh);
  last_clashes_ = FindWordClashes(result, builtin_words_);
  for (const auto& c : last_clashes_) {
    if (c.other.empty()) {
      warn_(fmt::format("plugin {} offers the command '{}', which is the built-in command '{}'; "
                        "it does not run the plugin",
                        c.plugin, c.word, c.builtin));
    } else {
      warn_(fmt::format("plugins {} and {} both offer the command '{}'; it runs neither until one "
                        "is removed",
                        c.other, c.plugin, c.word));
    }
  }
  return result;
}

Result<std::shared_ptr<const PluginManager::Verified>> PluginManager::loadVerified(
    const std::string& name) {
  if (auto st = ValidatePluginName(name); !st) return Fail(st.error());
  std::string path = platform::JoinPath(plugins_dir_, name + std::string(kExtension));
  auto stamp = platform::Stamp(path);
  if (!stamp) return Failf("plugin file not found: {}", path);
  if (auto it = verified_.find(name); it != verified_.end() && it->second->stamp == *stamp) {
    return it->second;
  }
  if (prefetch_.valid() && prefetch_name_ == name) {
    auto p = prefetch_.get();
    prefetch_ = {};
    if (p != nullptr && p->verified != nullptr && p->stamp == *stamp &&
        CheckManifestNames(p->verified->package.manifest)) {
      verified_[name] = p->verified;
      return p->verified;
    }
  }
  auto file = platform::MappedFile::Open(path);
  if (!file) return Wrap(file.error(), "failed to read plugin file");
  auto pkg = ExtractPackage(file->bytes());
  if (pkg && file->Damaged()) pkg = Fail(file->DamagedError());
  if (!pkg) return Wrap(pkg.error(), "failed to extract plugin");
  if (auto st = CheckManifestNames(pkg->manifest); !st) {
    return Wrap(st.error(), "invalid manifest");
  }
  auto verified = std::make_shared<const Verified>(Verified{*stamp, std::move(*pkg)});
  verified_[name] = verified;
  return verified;
}

Result<PluginBinary> PluginManager::ExtractPluginBinary(const std::string& name) {
  auto v = loadVerified(name);
  if (!v) return Fail(v.error());
  const PluginPackage& pkg = (*v)->package;
  if (!pkg.MultiPlatform()) {
    // Copying `storage` into the result keeps the bytes alive after `v` goes out of scope and
    // after ReleaseVerified.
    return PluginBinary{pkg.payload, pkg.manifest.payload_hash_legacy, pkg.storage};
  }
  std::string key(version::PlatformKey());
  auto it = pkg.payloads.find(key);
  if (it == pkg.payloads.end()) {
    std::string available;
    if (pkg.manifest.platforms) {
      for (const auto& p : *pkg.manifest.platforms) {
        if (!available.empty()) available += ' ';
        available += p;
      }
    }
    return Failf("plugin {} does not support platform {} (available: [{}])", name, key, available);
  }
  // Relies on the manifest listing a hash for each payload key, because at() throws for a missing
  // one.
  return PluginBinary{it->second, pkg.manifest.payload_hash.at(key), pkg.storage};
}

// Uses the same loaded package as ExtractPluginBinary, so calling both reads the file once while
// it is unchanged. The hash is the one the manifest declares, not one computed here.
Result<std::string> PluginManager::GetPluginPayloadHash(const std::string& name) {
  auto v = loadVerified(name);
  if (!v) return Fail(v.error());
  const PluginManifest& m = (*v)->package.manifest;
  // Without per-platform hashes the package has a single executable, and its hash is in the legacy
  // field.
  if (m.payload_hash.empty()) return m.payload_hash_legacy;
  std::string key(version::PlatformKey());
  auto it = m.payload_hash.find(key);
  if (it == m.payload_hash.end()) return Failf("no hash found for platform {}", key);
  return it->second;
}

}  // namespace torvane::plugins
