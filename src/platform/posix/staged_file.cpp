#include "platform/staged_file.hpp"

#include <fmt/core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/fs.hpp"
#include "platform/posix/modes.hpp"

namespace torvane::platform {

StagedFile::~StagedFile() {
  if (!temp_path_.empty() && !committed_) ::unlink(temp_path_.c_str());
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
  return Ok();
}

}  // namespace torvane::platform
