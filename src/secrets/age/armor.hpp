// The age ASCII armour: strict PEM with the label "AGE ENCRYPTED FILE", padded
// Base64 in 64-column lines. Only white space may surround the block.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::secrets::age {

constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
constexpr std::string_view kArmorEnd = "-----END AGE ENCRYPTED FILE-----";
// At most this much white space may come before the begin line (and after the end line).
constexpr size_t kArmorMaxWhitespace = 1024;

std::string ArmorEncode(std::string_view binary);

// Every failure is kBadArmor. LF and CR LF line ends are both accepted.
Result<std::string> ArmorDecode(std::string_view text);

// An age file in either form the age tool writes: a binary file (it begins with the version
// line) as it is, anything else through ArmorDecode.
Result<std::string> DecodeAgeFile(std::string_view data);

}  // namespace torvane::secrets::age
