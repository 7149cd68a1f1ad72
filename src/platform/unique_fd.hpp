// Owned file descriptors and the plain reads and writes done through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::platform {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes now and reports what close(2) says (a late write error shows up there); `path`
  // names the file in the error.
  Status Close(std::string_view path);

 private:
  int fd_ = -1;
};

// Opens a file read-only (close-on-exec).
Result<UniqueFd> OpenReadOnly(const std::string& path);

// Reads up to `size` bytes at `offset` of the file open on `fd` (retrying an interrupted read);
// 0 at the end of the file. `path` names the file in the error.
Result<size_t> ReadAt(const UniqueFd& fd, const std::string& path, char* buf, size_t size,
                      uint64_t offset);

// Writes all of `data`, retrying interrupted and short writes.
Status WriteAll(const UniqueFd& fd, std::string_view data, std::string_view path);

}  // namespace torvane::platform
