// Running a plugin: a verified copy of its executable in the executable cache, then the child.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "cmd/commands.hpp"
#include "platform/fs.hpp"
#include "platform/mapped_file.hpp"
#include "platform/process.hpp"
#include "platform/staged_file.hpp"
#include "plugins/crypto.hpp"
#include "plugins/manager.hpp"
#include "secrets/init.hpp"

namespace torvane::cmd {

namespace {

std::string extensionOf(std::string_view path) {
  std::string base = platform::BaseName(path);
  auto dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : base.substr(dot);
}

std::string cachedFileName(const std::string& plugin_name) {
  bool windows = platform::GetenvOr("GOOS") == "windows" || extensionOf(InvocationName()) == ".exe";
  return windows ? plugin_name + ".exe" : plugin_name;
}

// Whether the open file holds exactly `want`. Read in small pieces into a buffer that stays warm:
// here that costs less than mapping the file, whose every page would be a fresh mapping.
Result<bool> holdsBytes(int fd, const std::string& path, std::string_view want) {
  char buf[16384];
  size_t off = 0;
  // One byte past the end is read too, so a longer file does not compare equal.
  while (off <= want.size()) {
    size_t ask = std::min(sizeof buf, want.size() - off + 1);
    ssize_t n = ::pread(fd, buf, ask, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(platform::SysError("read", path, errno));
    auto got = static_cast<size_t>(n);
    if (got == 0) return off == want.size();
    if (off + got > want.size() || std::memcmp(buf, want.data() + off, got) != 0) return false;
    off += got;
  }
  return false;
}

// Whether the open file holds exactly `expected_hash`. When the verified executable is known to
// have that hash, comparing bytes with it answers the same question without hashing again.
Result<bool> holdsHash(const platform::UniqueFd& fd, const std::string& path,
                       const std::string& expected_hash, const plugins::PluginBinary* binary) {
  if (binary != nullptr && binary->verified_hash == expected_hash) {
    return holdsBytes(fd.get(), path, binary->bytes);
  }
  auto file = platform::MappedFile::FromFd(fd.get(), path);
  if (!file) return Fail(file.error());
  bool same = plugins::Sha256Hex(file->bytes()) == expected_hash;
  if (file->Damaged()) return Fail(file->DamagedError());
  return same;
}

// Writes a fresh copy beside the cached path, checks it and renames it into place. The copy is
// never opened for writing once it may run, and a run of the previous copy is undisturbed.
Result<platform::UniqueFd> refreshCachedBinary(const std::string& plugin_name,
                                               const std::string& path,
                                               const std::string& expected_hash,
                                               const Result<plugins::PluginBinary>& binary) {
  if (!binary) {
    return WrapF(binary.error(), "failed to load plugin '{}': {}", plugin_name,
                 binary.error().Message());
  }
  auto staged = platform::StagedFile::Write(path, binary->bytes, 0755);
  if (!staged) return Wrap(staged.error(), "failed to cache plugin binary");
  auto ok = holdsHash(staged->fd(), staged->temp_path(), expected_hash, &*binary);
  if (!ok) return Wrap(ok.error(), "failed to verify cached binary");
  // A copy that does not match goes away with the staged file.
  if (!*ok) return Fail("cached binary hash mismatch - possible corruption");
  if (auto st = staged->Commit(); !st) return Wrap(st.error(), "failed to cache plugin binary");
  return staged->TakeFd();
}

}  // namespace

Status executePluginCommand(plugins::PluginManager& manager, const std::string& plugin_name,
                            const std::string& command_name, const std::vector<std::string>& args) {
  (void)command_name;  // the executable is chosen by the plugin alone and never sees the word
  auto home = platform::HomeDir();
  std::string cache_dir =
      platform::JoinPath(home ? *home : std::string(), ".torvane/cache/binaries");
  (void)platform::MkdirAll(cache_dir, 0755);
  std::string path = platform::JoinPath(cache_dir, cachedFileName(plugin_name));

  auto expected = manager.GetPluginPayloadHash(plugin_name);
  if (!expected) return Wrap(expected.error(), "failed to get plugin hash");
  // Read and verified once: the manager keeps the package from the hash lookup.
  auto binary = manager.ExtractPluginBinary(plugin_name);

  // The file that runs is the one just checked, even if another run renames a new copy over the
  // path meanwhile.
  platform::UniqueFd exe;
  if (auto fd = platform::OpenReadOnly(path)) {
    auto ok = holdsHash(*fd, path, *expected, binary ? &*binary : nullptr);
    if (ok && *ok) exe = std::move(*fd);
  }
  if (!exe.valid()) {
    auto fresh = refreshCachedBinary(plugin_name, path, *expected, binary);
    if (!fresh) return Fail(fresh.error());
    exe = std::move(*fresh);
  }
  // The executable is on disk now; its package need not stay in memory while the child runs.
  binary = Fail("released");
  manager.ReleaseVerified();

  // The master password unlocks every secret; no plugin needs it, so none is handed it.
  auto status = platform::RunExecutable(exe, path, args, {secrets::kMasterPasswordEnv});
  if (!status) return Wrap(status.error(), "plugin execution failed");
  if (*status != 0) platform::ExitProcess(*status);
  return Ok();
}

Result<plugins::PluginManager> initializePluginManager() {
  auto dir = plugins::GetPluginsDir();
  if (!dir) return Fail(dir.error());
  return plugins::NewPluginManager(*dir);
}

}  // namespace torvane::cmd
