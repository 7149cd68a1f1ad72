// The verification keys the program trusts: compiled in, never changed at run time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace torvane::trust {

inline constexpr size_t kPublicKeySize = 32;

// The first verification key compiled into the program (32 bytes).
Result<std::string> GetEmbeddedPublicKey();
// Every trusted key compiled into the program, in the order the build lists them.
Result<std::vector<std::string>> GetEmbeddedPublicKeys();
// Decodes a key given as 64 hexadecimal digits, with the messages of GetEmbeddedPublicKey.
Result<std::string> DecodePublicKey(std::string_view hex);
// Decodes a comma-separated list of such keys (spaces around a key are ignored).
Result<std::vector<std::string>> DecodePublicKeys(std::string_view list);
// How a key is named to users: its first 16 hexadecimal digits.
std::string KeyId(std::string_view public_key);

}  // namespace torvane::trust
