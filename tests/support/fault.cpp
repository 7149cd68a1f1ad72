/*
 * Gives tests real disk failures: a small tmpfs, mounted in a mount namespace private to the test
 * process, that can be filled up, emptied and made read-only. SmallDisk::Mount enters the
 * namespace first and reports a refusal as null plus a reason; later failures throw. SnapshotTree
 * stands apart and records file contents for comparison.
 */
#include "support/fault.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace torvane::testing {

namespace {

// Reads errno, so call it before anything else can overwrite it.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool writeProcFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The kernel takes an id map in a single write, so a short one counts as failure.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Root may make a mount namespace alone; anyone else needs a user namespace around it, which
// only a process with a single thread may enter.
bool unshareMounts(std::string* why) {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  std::string as_root = errnoText("unshare(CLONE_NEWNS)");
  // Read before unshare: inside the new namespace the ids are unmapped until the maps are written.
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    *why = as_root + "; " + errnoText("unshare(CLONE_NEWUSER|CLONE_NEWNS)");
    return false;
  }
  // An unprivileged process may write gid_map only after this.
  writeProcFile("/proc/self/setgroups", "deny");
  // For uid 1000 the line is "0 1000 1": root inside stands for 1000 outside, one id long.
  if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    *why = errnoText("writing the user namespace's id maps");
    return false;
  }
  return true;
}

}  // namespace

// Tried once per process; later calls repeat the first outcome and reason.
bool EnterPrivateMountNamespace(std::string* why) {
  static int state = 0;  // 0 untried, 1 entered, -1 refused
  static std::string reason;
  if (state == 0) {
    state = -1;
    if (unshareMounts(&reason)) {
      // Without this, mounts could propagate back to the parent namespace.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        state = 1;
      } else {
        reason = errnoText("making mounts private");
      }
    }
  }
  if (state < 0) *why = "no private mount namespace here: " + reason;
  return state > 0;
}

std::unique_ptr<SmallDisk> SmallDisk::Mount(size_t bytes, std::string* why) {
  if (!EnterPrivateMountNamespace(why)) return nullptr;
  std::unique_ptr<SmallDisk> disk(new SmallDisk());
  disk->bytes_ = bytes;
  std::string opts = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("torvane-test", disk->path().c_str(), "tmpfs", 0, opts.c_str()) != 0) {
    *why = errnoText("mount -t tmpfs");
    return nullptr;
  }
  // Set only after success, so the destructor does not unmount what was never mounted.
  disk->mounted_ = true;
  disk->filler_ = disk->path() + "/.filler";
  return disk;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
}

size_t SmallDisk::FreeBytes() const {
  struct statvfs st {};
  if (::statvfs(path().c_str(), &st) != 0) throw std::runtime_error(errnoText("statvfs"));
  return static_cast<size_t>(st.f_bavail) * st.f_frsize;
}

void SmallDisk::Fill(size_t leave) {
  int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(errnoText("open " + filler_));
  std::vector<char> block(1 << 16, 'f');
  size_t chunk = block.size();
  // Shrinking writes take the last pages too.
  while (chunk > 0) {
    ssize_t n = ::write(fd, block.data(), chunk);
    if (n < 0 && errno != ENOSPC) {
      ::close(fd);
      throw std::runtime_error(errnoText("write " + filler_));
    }
    // On a full disk the size halves from 65536 down to 0, which ends the loop.
    if (n <= 0) chunk /= 2;
  }
  if (leave > 0) {
    off_t size = ::lseek(fd, 0, SEEK_END);
    long page = ::sysconf(_SC_PAGESIZE);
    // Space is freed in whole pages: with 4096-byte pages, leave = 5000 frees 8192.
    off_t keep = size - static_cast<off_t>((leave + page - 1) / page * page);
    if (keep < 0 || ::ftruncate(fd, keep) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot leave " + std::to_string(leave) + " bytes free");
    }
  }
  ::close(fd);
}

void SmallDisk::Drain() { ::unlink(filler_.c_str()); }

void SmallDisk::SetReadOnly(bool read_only) {
  // Repeats the size so the remount keeps the limit.
  std::string opts = "size=" + std::to_string(bytes_);
  unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
  if (::mount(nullptr, path().c_str(), nullptr, flags, opts.c_str()) != 0) {
    throw std::runtime_error(errnoText("remount " + path()));
  }
}

TreeSnapshot SnapshotTree(const std::string& root) {
  TreeSnapshot out;
  namespace fs = std::filesystem;
  std::error_code ec;
  // An error ends the walk quietly, so a missing root gives an empty snapshot.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) {
      out[fs::relative(it->path(), root).string()] = ReadFileOrEmpty(it->path().string());
    }
  }
  return out;
}

}  // namespace torvane::testing
