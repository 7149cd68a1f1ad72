#include "platform/staged_file.hpp"

#include <fmt/core.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <random>

#include "platform/fs.hpp"
#include "platform/posix/modes.hpp"
#include "platform/signals.hpp"

namespace torvane::platform {

namespace {

// A temporary file younger than this may belong to a run that is still writing it.
constexpr time_t kStaleAfterSeconds = 60;

// The writer's process id in a temporary name ".<name>.<pid>.<8 hex digits>.tmp", or 0.
pid_t writerOf(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return 0;
  name.remove_suffix(4);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot - 1 != 8) return 0;
  for (char c : name.substr(dot + 1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  }
  name = name.substr(0, dot);
  dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return 0;
  pid_t pid = 0;
  auto digits = name.substr(dot + 1);
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || p != digits.data() + digits.size() || pid <= 0) return 0;
  return pid;
}

// Whether `pid` is a running copy of this program. A process that cannot be inspected counts
// as one, so its file is kept.
bool runsThisProgram(pid_t pid) {
  if (pid == ::getpid()) return true;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  struct stat self {}, other {};
  if (::stat("/proc/self/exe", &self) != 0) return true;
  if (::stat(fmt::format("/proc/{}/exe", pid).c_str(), &other) != 0) return errno != ENOENT;
  return self.st_dev == other.st_dev && self.st_ino == other.st_ino;
}

// Removes the temporary files that runs which were killed left in `dir`: older than a minute,
// and their writer is no running copy of this program.
void sweepStale(const std::string& dir) {
  auto entries = ReadDir(dir);
  if (!entries) return;
  const time_t now = std::time(nullptr);
  for (const auto& entry : *entries) {
    pid_t pid = writerOf(entry.name);
    if (pid == 0) continue;
    std::string path = JoinPath(dir, entry.name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < kStaleAfterSeconds || runsThisProgram(pid)) continue;
    ::unlink(path.c_str());
  }
}

}  // namespace

StagedFile::~StagedFile() {
  if (!temp_path_.empty() && !committed_) {
    ::unlink(temp_path_.c_str());
    ForgetOnStop(temp_path_);
  }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : final_path_(std::move(other.final_path_)),
      temp_path_(std::move(other.temp_path_)),
      fd_(std::move(other.fd_)),
      committed_(other.committed_) {
  other.temp_path_.clear();
}

Result<StagedFile> StagedFile::Write(const std::string& final_path, std::string_view data,
                                     Protection protection) {
  unsigned mode = FileModeFor(protection);
  sweepStale(DirName(final_path));
  std::random_device rd;
  StagedFile f;
  f.final_path_ = final_path;
  f.temp_path_ = fmt::format("{}/.{}.{}.{:08x}.tmp", DirName(final_path), BaseName(final_path),
                             ::getpid(), rd());
  UniqueFd writer(::open(f.temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!writer.valid()) {
    int e = errno;
    std::string tmp = std::move(f.temp_path_);
    f.temp_path_.clear();
    return Fail(SysError("open", tmp, e));
  }
  RemoveOnStop(f.temp_path_);
  if (auto st = WriteAll(writer, data, f.temp_path_); !st) return Fail(st.error());
  if (::fchmod(writer.native(), mode) != 0) return Fail(SysError("chmod", f.temp_path_, errno));
  // Closed before anyone may run it: an executable open for writing cannot be started.
  writer = UniqueFd();
  auto rfd = OpenReadOnly(f.temp_path_);
  if (!rfd) return Fail(rfd.error());
  f.fd_ = std::move(*rfd);
  return f;
}

Status StagedFile::Commit() {
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    return Fail(SysError("rename", temp_path_, errno));
  }
  committed_ = true;
  ForgetOnStop(temp_path_);
  return Ok();
}

Status StagedFile::CommitNew() {
  // A hard link fails when the name is taken, where rename would replace the file. The error
  // reads as creating the file would have.
  if (::link(temp_path_.c_str(), final_path_.c_str()) != 0) {
    return Fail(SysError("open", final_path_, errno));
  }
  ::unlink(temp_path_.c_str());
  committed_ = true;
  ForgetOnStop(temp_path_);
  return Ok();
}

}  // namespace torvane::platform
