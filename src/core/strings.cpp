/*
 * Byte-wise trimming, case folding, joining and splitting, with no locale and no shared state. The
 * trimming functions return views into the caller's text, which must outlive them, while lowering,
 * joining and splitting build new strings.
 */
#include "core/strings.hpp"

namespace torvane::strings {

std::string_view TrimLeft(std::string_view s, std::string_view chars) {
  size_t start = s.find_first_not_of(chars);
  // Text made up wholly of `chars`, or empty, gives an empty view.
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::string_view TrimRight(std::string_view s, std::string_view chars) {
  size_t last = s.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string_view Trim(std::string_view s, std::string_view chars) {
  return TrimRight(TrimLeft(s, chars), chars);
}

char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Folding ASCII case keeps the length, so different sizes settle the answer early.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  for (;;) {
    size_t at = s.find(sep);
    // Without a further separator `at` is npos, and substr then takes the whole remainder as the
    // last piece.
    parts.emplace_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace torvane::strings
