/*
 * Examines captured output for control characters and measures or splits its lines. The control
 * search decodes whole characters through the C library, while the line helpers look only at byte
 * patterns. LineLengths and SplitLines both count the part after the last line end, even when
 * empty, so their results match index by index.
 */
#include "support/terminal.hpp"

#include <fmt/format.h>
#include <locale.h>

#include <cwchar>

namespace torvane::testing {

namespace {

// Length of the valid UTF-8 character at text[i] and its code point; 0 when invalid. Decoded
// by the C library, not by the program's own code, so that it checks that code too.
size_t decode(std::string_view text, size_t i, unsigned& cp) {
  // Created once and switched in only around the call, so the thread's own locale is unaffected.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  locale_t previous = ::uselocale(utf8);
  std::mbstate_t state{};
  wchar_t wc = 0;
  size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
  ::uselocale(previous);
  if (n == 0) n = 1;  // NUL
  // mbrtowc reports invalid and cut-off characters as (size_t)-1 and -2, both far above 4.
  if (n > 4) return 0;
  cp = static_cast<unsigned>(wc);
  return n;
}

}  // namespace

std::string FindTerminalControl(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned cp = 0;
    size_t n = decode(text, i, cp);
    // U+009B encoded as C2 9B is caught by its code point, a lone 9B byte by n == 0.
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

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    size_t nl = text.find('\n');
    out.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return out;
    text.remove_prefix(nl + 1);
  }
}

int ScreenCells(std::string_view line) {
  int n = 0;
  for (size_t i = 0; i < line.size();) {
    auto c = static_cast<unsigned char>(line[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    n += len == 4 ? 2 : 1;
    i += len;
  }
  return n;
}

}  // namespace torvane::testing
