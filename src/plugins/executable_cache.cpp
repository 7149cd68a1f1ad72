#include "plugins/executable_cache.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "platform/fs.hpp"
#include "platform/mapped_file.hpp"
#include "platform/staged_file.hpp"
#include "platform/system.hpp"
#include "plugins/installer.hpp"
#include "trust/crypto.hpp"

namespace torvane::plugins {

namespace {

// Hex digits of the SHA-256 in a hash-named copy's name: 64 bits tell the versions apart.
constexpr size_t kHashPrefix = 16;

std::string extensionOf(std::string_view path) {
  std::string base = platform::BaseName(path);
  auto dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : base.substr(dot);
}

// Whether the open file holds exactly `want`. Read in small pieces into a buffer that stays warm:
// here that costs less than mapping the file, whose every page would be a fresh mapping.
Result<bool> holdsBytes(const platform::UniqueFd& fd, const std::string& path,
                        std::string_view want) {
  char buf[16384];
  size_t off = 0;
  // One byte past the end is read too, so a longer file does not compare equal.
  while (off <= want.size()) {
    size_t ask = std::min(sizeof buf, want.size() - off + 1);
    auto got = platform::ReadAt(fd, path, buf, ask, off);
    if (!got) return Fail(got.error());
    if (*got == 0) return off == want.size();
    if (off + *got > want.size() || std::memcmp(buf, want.data() + off, *got) != 0) return false;
    off += *got;
  }
  return false;
}

// Whether the open file holds exactly `expected_hash`. When the verified executable is known to
// have that hash, comparing bytes with it answers the same question without hashing again.
Result<bool> holdsHash(const platform::UniqueFd& fd, const std::string& path,
                       const std::string& expected_hash, const PluginBinary* binary) {
  if (binary != nullptr && binary->verified_hash == expected_hash) {
    return holdsBytes(fd, path, binary->bytes);
  }
  auto file = platform::MappedFile::FromFile(fd, path);
  if (!file) return Fail(file.error());
  bool same = trust::Sha256Hex(file->bytes()) == expected_hash;
  if (file->Damaged()) return Fail(file->DamagedError());
  return same;
}

// Writes a fresh copy beside the cached path, checks it and renames it into place. The copy is
// never opened for writing once it may run, and a run of the previous copy is undisturbed.
Result<platform::UniqueFd> refresh(const std::string& plugin_name, const std::string& path,
                                   const std::string& expected_hash,
                                   const Result<PluginBinary>& binary) {
  if (!binary) {
    return WrapF(binary.error(), "failed to load plugin '{}': {}", plugin_name,
                 binary.error().Message());
  }
  auto staged = platform::StagedFile::Write(path, binary->bytes, platform::Protection::Executable);
  if (!staged) return Wrap(staged.error(), "failed to cache plugin binary");
  auto ok = holdsHash(staged->fd(), staged->temp_path(), expected_hash, &*binary);
  if (!ok) return Wrap(ok.error(), "failed to verify cached binary");
  // A copy that does not match goes away with the staged file.
  if (!*ok) return Fail("cached binary hash mismatch - possible corruption");
  if (auto st = staged->Commit(); !st) return Wrap(st.error(), "failed to cache plugin binary");
  return staged->TakeFd();
}

}  // namespace

ExecutableCache::ExecutableCache(std::string dir, std::string_view invocation_name)
    : dir_(std::move(dir)),
      windows_names_(platform::kWindows || platform::GetenvOr("GOOS") == "windows" ||
                     extensionOf(invocation_name) == ".exe"),
      versioned_names_(platform::kWindows) {}

Result<std::string> ExecutableCache::PathFor(const std::string& plugin_name) const {
  if (auto st = ValidatePluginName(plugin_name); !st) return Fail(st.error());
  return platform::JoinPath(dir_, windows_names_ ? plugin_name + ".exe" : plugin_name);
}

Result<std::string> ExecutableCache::copyPath(const std::string& plugin_name,
                                              const std::string& hash) const {
  if (!versioned_names_) return PathFor(plugin_name);
  if (auto st = ValidatePluginName(plugin_name); !st) return Fail(st.error());
  if (hash.size() < kHashPrefix) return Failf("plugin '{}' has no executable hash", plugin_name);
  return platform::JoinPath(dir_,
                            fmt::format("{}-{}.exe", plugin_name, hash.substr(0, kHashPrefix)));
}

void ExecutableCache::RemoveOldCopies(const std::string& plugin_name, std::string_view keep) const {
  if (!versioned_names_) return;
  auto entries = platform::ReadDir(dir_);
  if (!entries) return;
  const std::string prefix = plugin_name + "-";
  for (const auto& e : *entries) {
    std::string_view n = e.name;
    // Windows compares names without letter case, and so does this.
    if (e.is_directory || n.size() < prefix.size() + 4 ||
        !strings::EqualFold(n.substr(0, prefix.size()), prefix) ||
        !strings::EqualFold(n.substr(n.size() - 4), ".exe")) {
      continue;
    }
    std::string_view hex = n.substr(prefix.size(), n.size() - prefix.size() - 4);
    if (hex.size() != kHashPrefix ||
        hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
      continue;  // another plugin's copy ("name-tool-<hash>.exe")
    }
    std::string path = platform::JoinPath(dir_, e.name);
    if (strings::EqualFold(platform::BaseName(keep), e.name)) continue;
    (void)platform::RemoveFile(path);  // a running copy cannot go yet
  }
}

Result<CheckedExecutable> ExecutableCache::Prepare(const std::string& plugin_name,
                                                   const std::string& expected_hash,
                                                   const Result<PluginBinary>& binary) const {
  auto path = copyPath(plugin_name, expected_hash);
  if (!path) return Fail(path.error());
  CheckedExecutable exe{.fd = {}, .path = std::move(*path)};
  if (auto fd = platform::OpenReadOnly(exe.path)) {
    auto ok = holdsHash(*fd, exe.path, expected_hash, binary ? &*binary : nullptr);
    if (ok && *ok) exe.fd = std::move(*fd);
  }
  if (!exe.fd.valid()) {
    auto fresh = refresh(plugin_name, exe.path, expected_hash, binary);
    if (!fresh) return Fail(fresh.error());
    exe.fd = std::move(*fresh);
    RemoveOldCopies(plugin_name, exe.path);
  }
  return exe;
}

}  // namespace torvane::plugins
