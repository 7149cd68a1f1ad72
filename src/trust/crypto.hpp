// SHA-256 and hexadecimal helpers over libcrypto.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::trust {

// Lower-case hexadecimal of `bytes`.
std::string HexEncode(std::string_view bytes);
// Either letter case; "odd length hex string" or "invalid byte: U+0067 'g'" on bad input.
Result<std::string> HexDecode(std::string_view hex);
// Whether every character of `s` is one of 0-9 and a-f.
bool IsLowerHex(std::string_view s);

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// SHA-256 of the whole file as 64 lower-case hexadecimal digits; a read error is returned
// unchanged.
Result<std::string> ComputeFileHash(const std::string& path);

}  // namespace torvane::trust
