// The executable cache: verified copies of plugin executables, ready to run.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/unique_fd.hpp"
#include "plugins/manager.hpp"

namespace torvane::plugins {

// A cached executable open read-only: the very file whose hash was checked. Running it through
// `fd` (not `path`) keeps that guarantee even if another run renames a new copy over `path`.
struct CheckedExecutable {
  platform::UniqueFd fd;
  std::string path;
};

class ExecutableCache {
 public:
  // `dir` holds the copies; `invocation_name` is how this program was started (an ".exe" name,
  // like GOOS=windows, gives the copies that extension).
  ExecutableCache(std::string dir, std::string_view invocation_name);

  // Where the copy of `plugin_name` lives; only a valid plugin name (ValidatePluginName) has a
  // place, so no name reaches outside the cache directory.
  Result<std::string> PathFor(const std::string& plugin_name) const;

  // The cached copy of `plugin_name` if it holds exactly `expected_hash`; otherwise a fresh copy
  // of `binary` is written beside it, checked and renamed into place. A copy that does not
  // match is refused and never reaches the cached path.
  //
  // Windows cannot replace a file that is running, so there each copy is named after its hash
  // (NAME-<first 16 hex digits of the SHA-256>.exe): an upgrade writes a new name while the old
  // copy may still run, and the copies no longer used are removed afterwards.
  Result<CheckedExecutable> Prepare(const std::string& plugin_name,
                                    const std::string& expected_hash,
                                    const Result<PluginBinary>& binary) const;

  // Removes the hash-named copies of `plugin_name` but `keep`; one that is running stays for a
  // later run to remove. Best effort; nothing to do where copies are not hash-named.
  void RemoveOldCopies(const std::string& plugin_name, std::string_view keep = {}) const;

 private:
  // Where the copy of `plugin_name` holding `hash` lives.
  Result<std::string> copyPath(const std::string& plugin_name, const std::string& hash) const;

  std::string dir_;
  bool windows_names_;
  bool versioned_names_;
};

}  // namespace torvane::plugins
