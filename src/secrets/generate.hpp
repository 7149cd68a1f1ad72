// Random passwords for `secret generate`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::secrets {

inline constexpr std::string_view kPasswordAlphanumerics =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view kPasswordSymbols = "!#$%&()*+,-./:;<=>?@[]^_{|}~";

inline constexpr size_t kMinPasswordLength = 8;
inline constexpr size_t kMaxPasswordLength = 1024;

// The letters and digits, and with `symbols` the punctuation above as well.
std::string PasswordAlphabet(bool symbols);

// `length` characters, each drawn uniformly from `alphabet` (2 to 256 distinct bytes) with
// bytes from the kernel's random source. A byte at or above the largest multiple of the
// alphabet's size is drawn again: reducing it modulo the size would favour the first letters.
Result<std::string> GeneratePassword(size_t length, std::string_view alphabet);

}  // namespace torvane::secrets
