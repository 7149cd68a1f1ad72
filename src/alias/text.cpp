/*
 * Scans UTF-8 text one code point at a time, so a multi-byte character is mapped or tested whole.
 * Trimming and splitting share one helper that measures the space at an offset, and both rest on
 * IsSpace.
 */
#include "alias/text.hpp"

#include <utf8proc.h>

#include "core/utf8.hpp"

namespace torvane::alias {

std::string ToLower(std::string_view s) {
  std::string out;
  // Only a starting size: lower case can take more bytes, as U+023A (two bytes) becomes U+2C65
  // (three).
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    utf8::Rune r = utf8::Decode(s, i);
    if (!r.valid) {
      out += s[i];
    } else {
      utf8::Append(out,
                   static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.cp))));
    }
    i += r.size;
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
  // The switch already names each space below U+0100, so Latin-1 text skips the category lookup.
  if (cp < 0x100) return false;
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

namespace {

// Width of the white-space character at `pos`, or 0 when there is none.
size_t spaceAt(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  utf8::Rune r = utf8::Decode(s, pos);
  return r.valid && IsSpace(r.cp) ? r.size : 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  size_t begin = 0;
  while (size_t n = spaceAt(s, begin)) begin += n;
  size_t end = s.size();
  // Walk back to the start of the last character before testing it.
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && utf8::IsContinuation(s[start])) --start;
    // The space has to fill the whole piece. In "a \x80" the walk back stops at the space, whose
    // width 1 differs from the piece's 2 bytes, so both stay.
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
    while (i < s.size() && spaceAt(s, i) == 0) i += utf8::Decode(s, i).size;
    // After trailing spaces start is already the end, so no empty field is added.
    if (i > start) fields.emplace_back(s.substr(start, i - start));
  }
  return fields;
}

}  // namespace torvane::alias
