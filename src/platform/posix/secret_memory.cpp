#include "platform/secret_memory.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "core/error_format.hpp"
#include "platform/errno_text.hpp"

namespace torvane::platform {

Status DisableCoreDumps() {
  struct rlimit none {};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) {
    return Failf("set core file size limit: {}", ErrnoText(errno));
  }
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return Failf("make process non-dumpable: {}", ErrnoText(errno));
  }
  return Ok();
}

void Wipe(void* p, size_t n) {
  if (n != 0) ::explicit_bzero(p, n);
}

void Wipe(std::string& s) {
  // Up to the capacity: bytes past the size may still hold an earlier, longer value. Growing
  // to the capacity never reallocates.
  s.resize(s.capacity());
  Wipe(s.data(), s.size());
  s.clear();
}

}  // namespace torvane::platform
