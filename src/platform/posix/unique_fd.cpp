/*
 * Owns file descriptors and reads and writes files through them. A UniqueFd closes its descriptor
 * when destroyed or assigned over, and move assignment leaves the source invalid, so that one
 * object at a time is responsible for closing. OpenReadOnly hands out regular files only; ReadAt
 * and WriteAll retry after signals and name the caller's path in errors.
 */
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/error_format.hpp"
#include "platform/fs.hpp"

namespace torvane::platform {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
    fd_ = other.fd_;
    other.fd_ = kInvalid;
  }
  return *this;
}

Status UniqueFd::Close(std::string_view path) {
  int fd = static_cast<int>(fd_);
  // Given up before closing, so the destructor cannot close the same number again, even if close
  // fails. A second Close finds nothing to do and succeeds.
  fd_ = kInvalid;
  if (fd >= 0 && ::close(fd) != 0) return Fail(SysError("close", path, errno));
  return Ok();
}

Result<UniqueFd> OpenReadOnly(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; the check below then
  // refuses it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return Fail(SysError("open", path, errno));
  int raw = static_cast<int>(fd.native());
  struct stat st {};
  if (::fstat(raw, &st) != 0) return Fail(SysError("stat", path, errno));
  // Opening a directory for reading succeeds, so the error that a read would give is reported
  // here.
  if (S_ISDIR(st.st_mode)) return Fail(SysError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return Fail(
        Error::WithCause(fmt::format("read {}: not a regular file", path), Error(kNotRegular)));
  }
  // Only the opening needed O_NONBLOCK; the other status flags are kept.
  int flags = ::fcntl(raw, F_GETFL);
  if (flags < 0 || ::fcntl(raw, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Fail(SysError("open", path, errno));
  }
  return fd;
}

Result<size_t> ReadAt(const UniqueFd& fd, const std::string& path, char* buf, size_t size,
                      uint64_t offset) {
  for (;;) {
    // pread leaves the file position alone. It may return less than size, and returns 0 at or past
    // the end.
    ssize_t n = ::pread(fd.native(), buf, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(SysError("read", path, errno));
  }
}

Status WriteAll(const UniqueFd& fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd.native(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SysError("write", path, errno));
    }
    // After a short write only the part taken is dropped, and the loop writes the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

}  // namespace torvane::platform
