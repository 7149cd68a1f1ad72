// Keeping secrets held in memory out of reach: no core dumps, and buffers wiped after use.
#pragma once

#include <cstddef>
#include <string>

#include "core/error.hpp"

namespace torvane::platform {

// Makes the process non-dumpable (no core file, no debugger of the same user, /proc entries
// of the process closed to others) and sets the core file size limit to zero, for the rest
// of the run. Called by every command before it reads a password or decrypts anything: a
// crash would otherwise leave key material and secrets in a core file.
Status DisableCoreDumps();

// Overwrites `n` bytes at `p` with zeros in a way the compiler cannot drop.
void Wipe(void* p, size_t n);
// Wipes the whole buffer of `s` (its capacity, not only its size), then empties it.
void Wipe(std::string& s);

}  // namespace torvane::platform
