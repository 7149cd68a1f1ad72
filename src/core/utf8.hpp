// UTF-8 decoding and encoding: the one decoder every text routine uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvane::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One decoded code point and the length of its sequence in bytes. Bytes that are not valid
// UTF-8 (a stray continuation byte, a truncated sequence, an overlong form, a surrogate, a
// value past U+10FFFF) decode one at a time to U+FFFD with `valid` false; a literal U+FFFD in
// the text is valid and three bytes long.
struct Rune {
  char32_t cp;
  uint32_t size;
  bool valid;
};

// Whether `c` continues a multi-byte sequence (10xxxxxx): a character never starts there.
inline bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

Rune DecodeMultiByte(std::string_view s, size_t pos);

// The code point starting at s[pos]; `pos` must be inside `s`.
inline Rune Decode(std::string_view s, size_t pos) {
  auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return {c, 1, true};
  return DecodeMultiByte(s, pos);
}

// Appends the encoding of `cp` (a Unicode scalar value).
void Append(std::string& out, char32_t cp);

bool IsValid(std::string_view s);

// Number of code points in `s`; invalid bytes count one each.
size_t Count(std::string_view s);

}  // namespace torvane::utf8
