// Strict standard Base64 (RFC 4648): the unpadded form of the age header and the
// padded form of the armour. Decoders accept only canonical encodings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvane::secrets::age {

std::string EncodeBase64Raw(std::string_view data);
// nullopt for any character outside the alphabet, "=" padding, an impossible
// length or non-zero trailing bits.
std::optional<std::string> DecodeBase64Raw(std::string_view text);

std::string EncodeBase64Padded(std::string_view data);
// Requires a multiple of four characters with exactly the canonical padding.
std::optional<std::string> DecodeBase64Padded(std::string_view text);

}  // namespace torvane::secrets::age
