/*
 * Decodes and encodes UTF-8 by hand. Decode in the header settles ASCII itself and passes every
 * other lead byte to DecodeMultiByte, and IsValid and Count walk a string by the size each decoded
 * rune reports. An invalid byte has size 1, so these walks always move forward and pick up again
 * at the next byte.
 */
#include "core/utf8.hpp"

namespace torvane::utf8 {

Rune DecodeMultiByte(std::string_view s, size_t pos) {
  constexpr Rune kInvalid{kReplacement, 1, false};
  auto p = reinterpret_cast<const unsigned char*>(s.data() + pos);
  size_t avail = s.size() - pos;
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  unsigned char c = p[0];
  // C0 and C1 are left out because they could only start overlong forms of ASCII. C3 A9 gives (3
  // << 6) | 0x29 = U+00E9.
  if (c >= 0xC2 && c <= 0xDF) {
    if (avail < 2 || !cont(p[1])) return kInvalid;
    return {(char32_t(c & 0x1F) << 6) | (p[1] & 0x3F), 2, true};
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 3 || !cont(p[1]) || !cont(p[2])) return kInvalid;
    if (c == 0xE0 && p[1] < 0xA0) return kInvalid;  // overlong
    if (c == 0xED && p[1] > 0x9F) return kInvalid;  // surrogate
    return {(char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F), 3, true};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return kInvalid;
    if (c == 0xF0 && p[1] < 0x90) return kInvalid;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return kInvalid;  // above U+10FFFF
    return {(char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F),
            4, true};
  }
  return kInvalid;
}

// The lead byte's high bits tell the length and each later byte carries six bits: U+20AC becomes
// E2 82 AC.
void Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Rune r = Decode(s, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

size_t Count(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) i += Decode(s, i).size;
  return count;
}

}  // namespace torvane::utf8
