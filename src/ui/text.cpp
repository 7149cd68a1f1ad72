/*
 * Measures and cuts terminal text by walking it in steps: a whole escape sequence, which takes no
 * cells, or one character, whose cells mostly come from utf8proc. Measuring, stripping and cutting
 * share escapeLength, so they agree on where a sequence ends. TruncateWidth strips the text and
 * leaves the cutting to CutToWidth; BlockWidth and SplitLines build on SplitLineViews.
 */
#include "ui/text.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "core/utf8.hpp"

namespace torvane::ui {

namespace {

// Length of the escape sequence starting at s[i] (s[i] == ESC), at least 1.
size_t escapeLength(std::string_view s, size_t i) {
  size_t n = s.size();
  if (i + 1 >= n) return 1;
  char kind = s[i + 1];
  if (kind == '[') {
    // A CSI sequence runs to its first byte in 0x40..0x7e: for ESC [ 3 1 m at i = 0, j stops at 4
    // and the length is 5. One that never ends takes the rest of the text.
    size_t j = i + 2;
    while (j < n && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
    return std::min(n, j + 1) - i;
  }
  if (kind == ']') {
    for (size_t j = i + 2; j < n; ++j) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == '\x1b' && j + 1 < n && s[j + 1] == '\\') return j + 2 - i;
    }
    return n - i;
  }
  return 2;
}

// Cells of the character at s[i]; `len` gets its byte length. A byte that is not UTF-8 takes
// one cell.
int runeWidth(std::string_view s, size_t i, size_t& len) {
  utf8::Rune r = utf8::Decode(s, i);
  len = r.size;
  if (!r.valid) return 1;
  if (r.cp < 0x7f) return r.cp >= 0x20 ? 1 : 0;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(r.cp));
}

// Box drawing (U+2500-U+257F) and Braille (U+2800-U+28FF) fill the banner: one cell each,
// known from the lead bytes without decoding.
bool isBoxOrBraille(std::string_view text, size_t i) {
  if (static_cast<unsigned char>(text[i]) != 0xe2 || i + 2 >= text.size() ||
      (static_cast<unsigned char>(text[i + 2]) & 0xc0) != 0x80) {
    return false;
  }
  // U+2500 is e2 94 80 and U+28FF is e2 a3 bf, so after the lead byte the second byte alone
  // decides whether the character is in either range.
  unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
  return c1 == 0x94 || c1 == 0x95 || (c1 >= 0xa0 && c1 <= 0xa3);
}

}  // namespace

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b) {
      i += escapeLength(text, i);
      continue;
    }
    if (c < 0x80) {
      width += c >= 0x20 && c != 0x7f ? 1 : 0;
      ++i;
      continue;
    }
    if (isBoxOrBraille(text, i)) {
      ++width;
      i += 3;
      continue;
    }
    size_t len = 0;
    width += runeWidth(text, i, len);
    i += len;
  }
  return width;
}

int BlockWidth(std::string_view text) {
  int widest = 0;
  for (auto line : SplitLineViews(text)) widest = std::max(widest, DisplayWidth(line));
  return widest;
}

std::string StripAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b') {
      i += escapeLength(text, i);
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string TruncateWidth(std::string_view text, int width, std::string_view tail) {
  if (DisplayWidth(text) <= width) return std::string(text);
  // Stripping first means CutToWidth meets no sequence and adds no reset.
  return CutToWidth(StripAnsi(text), width, tail);
}

std::string CutToWidth(std::string_view line, int width, std::string_view tail) {
  if (DisplayWidth(line) <= width) return std::string(line);
  // With width 4 and a one-cell tail the budget is 3, so "abcdef" becomes "abc" plus the tail. A
  // tail wider than the width makes the budget negative, and then neither characters nor tail are
  // written.
  int budget = width - DisplayWidth(tail);
  std::string out;
  int used = 0;
  bool styled = false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b') {
      size_t len = escapeLength(line, i);
      out.append(line, i, len);
      styled = true;
      i += len;
      continue;
    }
    size_t len = 0;
    int w = runeWidth(line, i, len);
    // Zero-width marks still pass when the budget is used up, so they stay with their base. A wide
    // character that would straddle the limit is left out, which leaves the result one cell short.
    if (used + w > budget) break;
    out.append(line, i, len);
    used += w;
    i += len;
  }
  if (budget >= 0) out += tail;
  // Sequences after the cut are lost, including one that would have ended the style.
  if (styled) out += "\x1b[0m";
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (auto line : SplitLineViews(text)) lines.emplace_back(line);
  return lines;
}

std::vector<std::string_view> SplitLineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace torvane::ui
