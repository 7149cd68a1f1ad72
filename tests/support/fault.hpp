// Fault injection for end-to-end tests: a small file system of its own that a test can fill
// up (writes then fail with ENOSPC) or turn read-only (EROFS), mounted in a private mount
// namespace of the test process so that nothing outside the test sees it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "support/process.hpp"

namespace torvane::testing {

// Moves the test process into a private mount namespace, once. Children started afterwards
// share it. False, with the reason in `why`, when the machine forbids it.
bool EnterPrivateMountNamespace(std::string* why);

// A tmpfs of a fixed size mounted on a fresh temporary directory; unmounted on destruction.
class SmallDisk {
 public:
  // Null, with the reason in `why`, when no file system can be mounted here.
  static std::unique_ptr<SmallDisk> Mount(size_t bytes, std::string* why);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& rel) const { return dir_ / rel; }

  // Takes all free space with a filler file but about `leave` bytes (whole pages).
  void Fill(size_t leave = 0);
  // Gives the filler's space back.
  void Drain();
  // Remounts the whole file system read-only or writable again.
  void SetReadOnly(bool read_only);
  // Free bytes as the file system reports them.
  size_t FreeBytes() const;

 private:
  SmallDisk() = default;
  TempDir dir_;
  std::string filler_;
  size_t bytes_ = 0;
  bool mounted_ = false;
};

// What a snapshot of a directory tree found: relative path -> contents.
using TreeSnapshot = std::map<std::string, std::string>;
// Every regular file under `root` with its contents (paths relative to `root`).
TreeSnapshot SnapshotTree(const std::string& root);

}  // namespace torvane::testing
