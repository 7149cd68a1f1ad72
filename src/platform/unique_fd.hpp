// Owned open files (opaque handles) and the plain reads and writes done through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::platform {

// An owned open file, closed on destruction. What it holds is the system's own handle (a
// descriptor on POSIX, a HANDLE on Windows), opaque to everything outside the platform layer.
// Sockets are SocketHandle (platform/socket.hpp): on Windows a socket is not a file handle.
class UniqueFd {
 public:
  using Native = std::intptr_t;
  static constexpr Native kInvalid = -1;

  UniqueFd() = default;
  explicit UniqueFd(Native handle) : fd_(handle < 0 ? kInvalid : handle) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = kInvalid; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // For the platform layer's implementations only.
  Native native() const { return fd_; }
  bool valid() const { return fd_ != kInvalid; }

  // Closes now and reports what the system says (a late write error shows up there); `path`
  // names the file in the error.
  Status Close(std::string_view path);

 private:
  Native fd_ = kInvalid;
};

// Opens a regular file read-only, not inherited by child processes. A FIFO, device or socket
// is refused at once ("read <path>: not a regular file", kNotRegular): a FIFO would wait for a
// writer forever, a device like /dev/zero never ends. A directory gives EISDIR. On Windows others
// may read it meanwhile but neither write, rename nor delete it.
Result<UniqueFd> OpenReadOnly(const std::string& path);

// Reads up to `size` bytes at `offset` of the file open on `fd` (retrying an interrupted read);
// 0 at the end of the file. `path` names the file in the error.
Result<size_t> ReadAt(const UniqueFd& fd, const std::string& path, char* buf, size_t size,
                      uint64_t offset);

// Writes all of `data`, retrying interrupted and short writes.
Status WriteAll(const UniqueFd& fd, std::string_view data, std::string_view path);

}  // namespace torvane::platform
