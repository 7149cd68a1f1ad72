// bcrypt_pbkdf: the key derivation that OpenSSH uses for passphrase-protected key files
// (PBKDF2-like rounds over a bcrypt-based hash, output bytes interleaved across blocks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::secrets::ssh {

// `size` bytes of key material (at most 1024) from `passphrase` and `salt`, both non-empty,
// with `rounds` (at least 1) rounds.
Result<std::string> BcryptPbkdf(std::string_view passphrase, std::string_view salt, uint32_t rounds,
                                size_t size);

}  // namespace torvane::secrets::ssh
