/*
 * Walks UTF-8 text one code point at a time and builds checking, quoting, lower-casing, trimming
 * and splitting on that walk. DecodeRune is the single decoder, and the forward loops advance by
 * the width it returns, which is at least one inside the string, so they end on any bytes. A bad
 * byte comes back as U+FFFD with width 1 while a real U+FFFD has width 3, so callers test both
 * values together. No state is kept between calls. TrimSpace returns a view into its argument,
 * whereas SplitFields returns copies.
 */
#include "alias/text.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

namespace torvane::alias {

size_t DecodeRune(std::string_view s, size_t pos, char32_t& cp) {
  if (pos >= s.size()) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) {
    cp = c0;
    return 1;
  }
  size_t n;
  char32_t v;
  char32_t min;
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2. min is the smallest
  // value that really needs n bytes.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2, v = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3, v = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4, v = c0 & 0x07, min = 0x10000;
  } else {
    cp = kReplacementChar;
    return 1;
  }
  // Tested before the loop so that b(i) stays inside the string. Giving up one byte lets the bytes
  // after a bad lead be decoded again on their own.
  if (pos + n > s.size()) {
    cp = kReplacementChar;
    return 1;
  }
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) {
      cp = kReplacementChar;
      return 1;
    }
    v = (v << 6) | (b(i) & 0x3F);
  }
  // The lead byte cannot rule these out: E0 80 AF gives 0x2F, below min 0x800, ED A0 80 gives the
  // surrogate 0xD800, and F4 90 80 80 gives 0x110000.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    cp = kReplacementChar;
    return 1;
  }
  cp = v;
  return n;
}

// Writes the shortest form without a range check, so cp must be a valid code point such as
// DecodeRune yields. U+20AC becomes E2 82 AC.
void AppendRune(std::string& out, char32_t cp) {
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

bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = DecodeRune(s, i, cp);
    // A literal U+FFFD in the text is three bytes wide; a one-byte one marks an error.
    if (cp == kReplacementChar && n == 1) return false;
    i += n;
  }
  return true;
}

namespace {

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t cp) {
  // The plain space is in category ZS, so it must be accepted before the switch refuses the other
  // space separators.
  if (cp == U' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = DecodeRune(s, i, cp);
    // Tested first because U+FFFD counts as a printable symbol; the raw bad byte would otherwise
    // be copied to the output.
    if (cp == kReplacementChar && n == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
    } else if (cp == U'"' || cp == U'\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isPrintable(cp)) {
      out.append(s.substr(i, n));
    } else {
      switch (cp) {
        case U'\a':
          out += "\\a";
          break;
        case U'\b':
          out += "\\b";
          break;
        case U'\f':
          out += "\\f";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\t':
          out += "\\t";
          break;
        case U'\v':
          out += "\\v";
          break;
        default:
          if (cp < U' ' || cp == 0x7F) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
          } else if (cp < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
          }
      }
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = DecodeRune(s, i, cp);
    if (cp == kReplacementChar && n == 1) {
      out += s[i];
    } else {
      // The byte length can change, as when the three-byte Kelvin sign U+212A becomes "k", so
      // offsets into the result do not fit s.
      AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
    i += n;
  }
  return out;
}

bool IsSpace(char32_t cp) {
  switch (cp) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case 0x85:
    case 0xA0:
      return true;
    default:
      break;
  }
  // U+0085 is a control by category, so the test below would miss it; the switch settles
  // everything under 0x100.
  if (cp < 0x100) return false;
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

namespace {

// Width of the white-space character at `pos`, or 0 when there is none.
size_t spaceAt(std::string_view s, size_t pos) {
  char32_t cp;
  size_t n = DecodeRune(s, pos, cp);
  // At the end of the text DecodeRune leaves cp unset, so n has to be tested before cp is read.
  return (n > 0 && IsSpace(cp) && !(cp == kReplacementChar && n == 1)) ? n : 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  size_t begin = 0;
  while (size_t n = spaceAt(s, begin)) begin += n;
  size_t end = s.size();
  // Walk back to the start of the last character before testing it.
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // The width must cover the whole tail. With the bytes 20 80 at the end, start stops at the
    // space, whose width 1 differs from 2, so the stray byte and the space stay.
    if (spaceAt(s, start) != end - start) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string> SplitFields(std::string_view s) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < s.size()) {
    while (size_t n = spaceAt(s, i)) i += n;
    size_t start = i;
    while (i < s.size() && spaceAt(s, i) == 0) {
      char32_t cp;
      i += DecodeRune(s, i, cp);
    }
    // Trailing white space brings i to the end with start equal to it, so no empty field is added:
    // " a  b " gives "a" and "b".
    if (i > start) fields.emplace_back(s.substr(start, i - start));
  }
  return fields;
}

}  // namespace torvane::alias
