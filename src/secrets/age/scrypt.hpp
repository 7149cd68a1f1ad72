// scrypt (RFC 7914) with HMAC-SHA-256 PBKDF2 from libcrypto for the outer steps and
// our own ROMix: libcrypto's EVP_PBE_scrypt is about three times slower here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::secrets::age {

// Lets another thread watch and stop a running derivation.
struct ScryptControl {
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> steps{0};  // BlockMix rounds done so far, out of 2 * n * p
};

// Derives `key_len` bytes. `n` must be a power of two above 1. When `control->cancel`
// becomes true the computation stops early ("scrypt cancelled").
Result<std::string> Scrypt(std::string_view password, std::string_view salt, uint64_t n, uint32_t r,
                           uint32_t p, size_t key_len, ScryptControl* control = nullptr);

}  // namespace torvane::secrets::age
