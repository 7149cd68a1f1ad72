// Standard base64 (RFC 4648), strict: every byte string has exactly one accepted spelling.
// The padded form carries plugin payloads and armour, the unpadded one the age header.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane {

// Exact number of bytes `text` decodes to, assuming it has no line breaks and is well formed;
// fails when its length is not a multiple of four.
Result<size_t> Base64DecodedSize(std::string_view text);

// Decodes `text` (no line breaks) into `out`, which holds Base64DecodedSize(text) bytes. Rejects
// characters outside the alphabet, misplaced padding and non-zero bits after the last byte, so
// that every byte string has exactly one accepted spelling.
Status Base64DecodeInto(std::string_view text, char* out);

// Decodes one piece of a longer text that was split at a multiple of four characters, so that
// pieces can be decoded in parallel. Only the final piece may end in padding; error offsets are
// reported relative to the whole text (`offset` is where the piece starts).
Status Base64DecodePiece(std::string_view text, char* out, bool final_piece, size_t offset);

// Decodes text that may contain "\r" and "\n" anywhere (they are skipped).
Result<std::string> Base64Decode(std::string_view text);

// Padded encoding.
std::string Base64Encode(std::string_view bytes);

// Unpadded encoding.
std::string Base64EncodeRaw(std::string_view bytes);

// Decodes the unpadded form: nullopt for any character outside the alphabet, "=" padding, an
// impossible length or non-zero trailing bits.
std::optional<std::string> Base64DecodeRaw(std::string_view text);

// Decodes the padded form without line breaks: nullopt unless the length is a multiple of four
// with exactly the canonical padding and the rest passes Base64DecodeRaw.
std::optional<std::string> Base64DecodePadded(std::string_view text);

}  // namespace torvane
