/*
 * Wraps POSIX file calls in the program's Result and Status types. Most failures go through
 * SysError, which turns an errno value into a message and marks ENOENT as kNotExist; MakeDir and
 * MovePath mark kExist themselves. ReadFile is ReadFileAtMost with the general limit, and MkdirAll
 * calls itself for missing parents. Permission bits come from DirModeFor and FileModeFor.
 */
#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/error_format.hpp"
#include "platform/errno_text.hpp"
#include "platform/posix/modes.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

const ErrorKind kHomeUnknown{"home directory unknown"};
const ErrorKind kNotExist{"file does not exist"};
const ErrorKind kExist{"file already exists"};
const ErrorKind kTooLarge{"file too large"};
const ErrorKind kNotRegular{"not a regular file"};

Result<std::string> HomeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Fail(kHomeUnknown);
  return std::string(home);
}

std::optional<std::string> Getenv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Only an unset variable gives the fallback; one that is set but empty gives "".
std::string GetenvOr(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(fallback);
}

// Adds a slash only when `a` does not end in one: "/a/" and "b" give "/a/b". An empty part adds
// nothing, so "" and "b" give "b".
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (out.back() != '/') out += '/';
  out += b;
  return out;
}

// Works on the text alone: "a/b" gives "a", "/a" gives "/", and "a" gives ".". A trailing slash
// counts as a separator, so "a/b/" gives "a/b".
std::string DirName(std::string_view path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string_view::npos) return ".";
  if (pos == 0) return "/";
  return std::string(path.substr(0, pos));
}

std::string BaseName(std::string_view path) {
  auto pos = path.find_last_of('/');
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

// Any stat failure gives false, and since stat follows links, a dangling link does too.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The entry's own type; file systems that do not report it in the listing are asked.
bool isDirectoryEntry(const std::string& dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  std::string path = JoinPath(dir, entry.d_name);
  // lstat looks at the link itself, which matches what d_type reports for a link to a directory.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::vector<DirEntry>> ReadDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Fail(SysError("open", dir, errno));
  std::vector<DirEntry> entries;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(DirEntry{std::string(name), isDirectoryEntry(dir, *entry)});
  }
  ::closedir(d);
  return entries;
}

Error SysError(std::string_view op, std::string_view path, int err) {
  std::string msg = fmt::format("{} {}: {}", op, path, ErrnoText(err));
  // The cause lets callers test for a missing file without parsing the message.
  if (err == ENOENT) return Error::WithCause(std::move(msg), Error(kNotExist));
  return Error(std::move(msg));
}

Result<std::string> ReadFile(const std::string& path) { return ReadFileAtMost(path, kMaxReadSize); }

namespace {

Unexpected tooLarge(const std::string& path) {
  return Unexpected(
      Error::WithCause(fmt::format("read {}: file too large", path), Error(kTooLarge)));
}

}  // namespace

Result<std::string> ReadFileAtMost(const std::string& path, size_t limit) {
  auto fd = OpenReadOnly(path);
  if (!fd) return Fail(fd.error());
  std::string out;
  struct stat st {};
  // The reported size only allows an early refusal and one allocation. It may be 0 or out of date,
  // so the loop below checks the limit again.
  if (::fstat(fd->native(), &st) == 0 && st.st_size > 0) {
    if (static_cast<uintmax_t>(st.st_size) > limit) return tooLarge(path);
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd->native(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(SysError("read", path, errno));
    if (n == 0) break;
    // `out` never grows beyond `limit`, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, 2 more pass and 3 are refused.
    if (static_cast<size_t>(n) > limit - out.size()) return tooLarge(path);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Status MkdirAll(const std::string& path, Protection protection) {
  if (path.empty()) return Ok();
  if (IsDirectory(path)) return Ok();
  std::string parent = DirName(path);
  // Ends the recursion at the root or at the start of a relative path: "a/b/c" makes "a", then
  // "a/b", then "a/b/c".
  if (parent != path && parent != "." && parent != "/") {
    if (auto st = MkdirAll(parent, protection); !st) return st;
  }
  // EEXIST is let through because another process may have made the directory meanwhile, or the
  // recursion did so for a path with a trailing slash.
  if (::mkdir(path.c_str(), DirModeFor(protection)) != 0 && errno != EEXIST) {
    return Fail(SysError("mkdir", path, errno));
  }
  // Catches the case where EEXIST came from something other than a directory, such as a plain
  // file.
  if (!IsDirectory(path)) return Failf("mkdir {}: not a directory", path);
  return Ok();
}

Status WriteFile(const std::string& path, std::string_view data, Protection protection) {
  // The mode applies only when the file is created, less the umask; an existing file keeps its
  // permissions.
  UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, FileModeFor(protection)));
  if (!fd.valid()) return Fail(SysError("open", path, errno));
  auto st = WriteAll(fd, data, path);
  // Closing can report a late write error, so its result counts too, but an earlier error from
  // WriteAll takes precedence.
  if (auto closed = fd.Close(path); !closed && st) return closed;
  return st;
}

Status Protect(const std::string& path, Protection protection) {
  // Unlike the mode given at creation, chmod is not reduced by the umask.
  unsigned mode = IsDirectory(path) ? DirModeFor(protection) : FileModeFor(protection);
  if (::chmod(path.c_str(), mode) != 0) return Fail(SysError("chmod", path, errno));
  return Ok();
}

Result<bool> IsOwnerOnly(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(SysError("stat", path, errno));
  // 077 covers the group and other bits: 0600 leaves 0 and passes, 0640 leaves 040 and does not.
  return (st.st_mode & 077) == 0;
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Fail(SysError("remove", path, errno));
  return Ok();
}

Status RemoveDir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return Fail(SysError("remove", path, errno));
  return Ok();
}

Status MakeDir(const std::string& path, Protection protection) {
  if (::mkdir(path.c_str(), DirModeFor(protection)) == 0) return Ok();
  // Saved first, as building the message may change errno before it is compared below.
  int e = errno;
  Error err = SysError("mkdir", path, e);
  // Keeps SysError's message and adds the kind, since SysError itself attaches a cause only for
  // ENOENT.
  if (e == EEXIST) return Fail(Error::WithCause(err.Message(), Error(kExist)));
  return Fail(err);
}

Status MovePath(const std::string& from, const std::string& to) {
  // renameat2 with RENAME_NOREPLACE: a backup never overwrites what is already there.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Ok();
  }
  int e = errno;
  Error err = SysError("rename", from + " to " + to, e);
  if (e == EEXIST) return Fail(Error::WithCause(err.Message(), Error(kExist)));
  return Fail(err);
}

}  // namespace torvane::platform
