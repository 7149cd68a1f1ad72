#include "support/terminal.hpp"

#include <fmt/format.h>

namespace torvane::testing {

namespace {

// Length of the valid UTF-8 character at text[i] and its code point; 0 when invalid.
size_t decode(std::string_view text, size_t i, unsigned& cp) {
  auto b = static_cast<unsigned char>(text[i]);
  size_t n = b < 0x80             ? 1
             : (b & 0xe0) == 0xc0 ? 2
             : (b & 0xf0) == 0xe0 ? 3
             : (b & 0xf8) == 0xf0 ? 4
                                  : 0;
  if (n == 0 || i + n > text.size()) return 0;
  cp = n == 1 ? b : b & (0x7f >> n);
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3f);
  }
  static constexpr unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace

std::string FindTerminalControl(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned cp = 0;
    size_t n = decode(text, i, cp);
    bool control = n == 0 || (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7f && cp <= 0x9f);
    if (control) {
      size_t from = i < 24 ? 0 : i - 24;
      return fmt::format("byte 0x{:02x} at {} after \"{}\"", static_cast<unsigned char>(text[i]), i,
                         text.substr(from, i - from));
    }
    i += n;
  }
  return "";
}

std::vector<size_t> LineLengths(std::string_view text) {
  std::vector<size_t> lengths(1, 0);
  for (char c : text) {
    if (c == '\n') {
      lengths.push_back(0);
    } else if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
      ++lengths.back();
    }
  }
  return lengths;
}

}  // namespace torvane::testing
