/*
 * Owns a file handle and does the basic file work on it: opening for reading, reading at an
 * offset, writing in full, closing. The destructor and move assignment close without reporting; a
 * writer that must know whether closing worked calls Close. Failures become errors through
 * win::WinError, with the path in them only for the text.
 */
#include "platform/unique_fd.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "platform/windows/win.hpp"

namespace torvane::platform {

UniqueFd::~UniqueFd() {
  if (fd_ != kInvalid) ::CloseHandle(reinterpret_cast<HANDLE>(fd_));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ != kInvalid) ::CloseHandle(reinterpret_cast<HANDLE>(fd_));
    fd_ = other.fd_;
    other.fd_ = kInvalid;
  }
  return *this;
}

// The handle is given up before CloseHandle is called, so the destructor does not close it again
// even if this fails. On an empty UniqueFd it does nothing and succeeds.
Status UniqueFd::Close(std::string_view path) {
  Native h = fd_;
  fd_ = kInvalid;
  if (h != kInvalid && !::CloseHandle(reinterpret_cast<HANDLE>(h))) {
    return Fail(win::LastError("close", path));
  }
  return Ok();
}

Result<UniqueFd> OpenReadOnly(const std::string& path) {
  std::wstring w = win::WidePath(path);
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = win::Retrying([&] {
    // Others may read (and run) the file meanwhile, but neither write, rename nor delete it.
    h = ::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  });
  if (h == INVALID_HANDLE_VALUE) {
    // A folder cannot be opened as a file; say so as POSIX would.
    if (err == ERROR_ACCESS_DENIED && IsDirectory(path)) {
      return Fail(Error(fmt::format("read {}: Is a directory", path)));
    }
    return Fail(win::WinError("open", path, err));
  }
  return win::Own(h);
}

// Reads up to 1 GiB at `offset`, whatever the file position. The offset is passed in two halves:
// 0x100000010 becomes Offset 0x10 and OffsetHigh 1. A result of 0 for a nonzero `size` means end
// of file.
Result<size_t> ReadAt(const UniqueFd& fd, const std::string& path, char* buf, size_t size,
                      uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(win::H(fd), buf, want, &got, &at)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_HANDLE_EOF) return size_t{0};
    return Fail(win::WinError("read", path, err));
  }
  return static_cast<size_t>(got);
}

Status WriteAll(const UniqueFd& fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    if (!::WriteFile(win::H(fd), data.data(), want, &n, nullptr)) {
      return Fail(win::LastError("write", path));
    }
    data.remove_prefix(n);
  }
  return Ok();
}

}  // namespace torvane::platform
