/*
 * Fills the caller's buffer from the kernel's random source, looping because getrandom may give
 * fewer bytes than asked or be interrupted by a signal before giving any.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "core/error_format.hpp"
#include "platform/errno_text.hpp"

namespace torvane::platform {

Status KernelRandom(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failf("getrandom: {}", ErrnoText(errno));
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return Ok();
}

}  // namespace torvane::platform
