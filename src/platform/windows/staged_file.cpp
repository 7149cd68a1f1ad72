#include "platform/staged_file.hpp"

#include <fmt/core.h>

#include <random>

#include "core/error_format.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

namespace {

// Whether two handles are of one file: the file index, which a rename keeps. (The volume is
// the same by construction, both names being in one folder; Wine reports no volume serial for
// a handle opened for attributes only.)
bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

StagedFile::~StagedFile() {
  if (!temp_path_.empty() && !committed_) {
    fd_ = UniqueFd();
    ::DeleteFileW(win::WidePath(temp_path_).c_str());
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
  std::random_device rd;
  StagedFile f;
  f.final_path_ = final_path;
  f.temp_path_ = fmt::format("{}/.{}.{}.{:08x}.tmp", DirName(final_path), BaseName(final_path),
                             ::GetCurrentProcessId(), rd());
  win::Security security(protection, false);
  if (security.failed())
    return Failf("open {}: cannot build an owner-only access list", f.temp_path_);
  HANDLE h = ::CreateFileW(win::WidePath(f.temp_path_).c_str(), GENERIC_WRITE, 0,
                           security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::string tmp = std::move(f.temp_path_);
    f.temp_path_.clear();
    return Fail(win::LastError("open", tmp));
  }
  UniqueFd writer = win::Own(h);
  if (auto st = WriteAll(writer, data, f.temp_path_); !st) return Fail(st.error());
  // Closed before anyone may run it: an executable open for writing cannot be started.
  if (auto st = writer.Close(f.temp_path_); !st) return Fail(st.error());
  auto rfd = OpenReadOnly(f.temp_path_);
  if (!rfd) return Fail(rfd.error());
  f.fd_ = std::move(*rfd);
  return f;
}

namespace {

// Renames the checked file, which the read-only handle keeps from being renamed: the handle is
// let go for the rename and taken again on the final path, and the file found there must be
// the one that was checked.
Status moveChecked(UniqueFd& fd, const std::string& from, const std::string& to, DWORD flags) {
  UniqueFd held = std::move(fd);
  // A second handle that allows the rename keeps the identity to compare with.
  HANDLE probe =
      ::CreateFileW(win::WidePath(from).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  held = UniqueFd();
  if (probe == INVALID_HANDLE_VALUE) return Fail(win::LastError("open", from));
  UniqueFd identity = win::Own(probe);
  std::wstring wf = win::WidePath(from), wt = win::WidePath(to);
  DWORD err = win::Retrying(
      [&] { return ::MoveFileExW(wf.c_str(), wt.c_str(), flags) ? 0 : ::GetLastError(); });
  if (err != 0)
    return Fail(win::WinError(flags & MOVEFILE_REPLACE_EXISTING ? "rename" : "open",
                              flags & MOVEFILE_REPLACE_EXISTING ? from : to, err));
  auto reopened = OpenReadOnly(to);
  if (!reopened) return Fail(reopened.error());
  if (!sameFile(win::H(*reopened), probe))
    return Failf("open {}: replaced while being installed", to);
  fd = std::move(*reopened);
  return Ok();
}

}  // namespace

Status StagedFile::Commit() {
  if (auto st = moveChecked(fd_, temp_path_, final_path_,
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
      !st) {
    return st;
  }
  committed_ = true;
  return Ok();
}

Status StagedFile::CommitNew() {
  // Without MOVEFILE_REPLACE_EXISTING the rename fails when the name is taken.
  if (auto st = moveChecked(fd_, temp_path_, final_path_, MOVEFILE_WRITE_THROUGH); !st) return st;
  committed_ = true;
  return Ok();
}

}  // namespace torvane::platform
