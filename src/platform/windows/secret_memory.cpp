#include "platform/secret_memory.hpp"

#include <windows.h>

namespace torvane::platform {

// Windows writes no core file; a crash would show an error dialog and hand the process to
// Windows Error Reporting, which may keep a dump: both are turned off for the run.
Status DisableCoreDumps() {
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  return Ok();
}

void Wipe(void* p, size_t n) {
  if (p != nullptr && n > 0) ::SecureZeroMemory(p, n);
}

void Wipe(std::string& s) {
  s.resize(s.capacity());
  Wipe(s.data(), s.size());
  s.clear();
}

}  // namespace torvane::platform
