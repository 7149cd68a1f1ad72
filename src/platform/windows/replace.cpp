#include "platform/replace.hpp"

#include "core/error_format.hpp"
#include "platform/unique_fd.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

const ErrorKind kRenameFailed{"rename failed"};

Status ReplaceFile(const std::string& path, std::string_view data, Protection protection,
                   Durability durability) {
  const std::string tmp = path + ".tmp";
  const std::wstring wtmp = win::WidePath(tmp);
  const std::wstring wpath = win::WidePath(path);
  win::Security security(protection, false);
  if (security.failed()) return Failf("open {}: cannot build an owner-only access list", tmp);
  // Opened without sharing: a concurrent run waits here (its open fails with a sharing
  // violation and is retried) instead of mixing its bytes into ours.
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = win::Retrying([&] {
    h = ::CreateFileW(wtmp.c_str(), GENERIC_WRITE | DELETE, 0, security.attributes(), CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  });
  if (h == INVALID_HANDLE_VALUE) return Fail(win::WinError("open", tmp, err));
  UniqueFd fd = win::Own(h);
  auto fail = [&](Error e) -> Status {
    fd = UniqueFd();
    ::DeleteFileW(wtmp.c_str());
    return Fail(std::move(e));
  };
  if (auto st = WriteAll(fd, data, tmp); !st) return fail(st.error());
  if (!::FlushFileBuffers(h)) return fail(win::LastError("flush", tmp));
  if (auto st = fd.Close(tmp); !st) return fail(st.error());
  // Write-through for a full replacement: the rename is on disk when the call returns. A reader
  // holding the old file open (a scanner, an indexer) makes the replace fail for a moment; it is
  // retried.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING |
                      (durability == Durability::Full ? MOVEFILE_WRITE_THROUGH : DWORD{0});
  err = win::Retrying([&] {
    return ::MoveFileExW(wtmp.c_str(), wpath.c_str(), flags) ? 0 : ::GetLastError();
  });
  if (err != 0) {
    Error sys = win::WinError("rename", tmp, err);
    return fail(Error::WithCause(sys.Message(), Error(kRenameFailed)));
  }
  return Ok();
}

// NTFS journals its metadata, and every rename here is write-through: nothing more to flush.
Status SyncDirectory(const std::string& /*dir*/) { return Ok(); }

}  // namespace torvane::platform
