/*
 * Fills a buffer from the system's random generator; after a failure, part of it may already be
 * written.
 */
#include "platform/random.hpp"

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <bcrypt.h>

#include <algorithm>

#include "core/error_format.hpp"

namespace torvane::platform {

Status KernelRandom(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // The call takes a 32-bit count, so 3000000 bytes go as 1048576, 1048576 and 902848.
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(n, 1u << 20));
    NTSTATUS st = ::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st != 0)
      return Failf("random: BCryptGenRandom failed (0x{:08x})", static_cast<unsigned>(st));
    p += chunk;
    n -= chunk;
  }
  return Ok();
}

}  // namespace torvane::platform
