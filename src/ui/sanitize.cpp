/*
 * Replaces characters a terminal would act on, or a reader could not see, with backslash escapes,
 * working through UTF-8 one character at a time. SanitizeForTerminal handles bytes below 0x80
 * directly and decodes only the rest; Quote decodes everything and asks utf8proc which code points
 * are printable. Sanitizing leaves backslashes alone, so its output cannot be turned back into the
 * input, while Quote escapes them.
 */
#include "ui/sanitize.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include "core/utf8.hpp"

namespace torvane::ui {

namespace {

bool plainAscii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// DEL comes here as well as the C0 range and ends up as \x7f. A carriage return is escaped even
// under Keep, because it would let later text overwrite the line.
void appendControl(std::string& out, unsigned char c, Layout layout) {
  if (layout == Layout::Keep && (c == '\t' || c == '\n')) {
    out += static_cast<char>(c);
  } else if (c == '\t') {
    out += "\\t";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else {
    out += fmt::format("\\x{:02x}", c);
  }
}

}  // namespace

std::string SanitizeForTerminal(std::string_view text, Layout layout) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (plainAscii(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      appendControl(out, c, layout);
      ++i;
      continue;
    }
    utf8::Rune r = utf8::Decode(text, i);
    if (!r.valid) {
      // Not UTF-8: a lone byte 0x80..0x9f would be a C1 control to an 8-bit terminal.
      out += fmt::format("\\x{:02x}", c);
    } else if (r.cp >= 0x80 && r.cp <= 0x9f) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(r.cp));
    } else {
      out.append(text.substr(i, r.size));
    }
    // An invalid sequence prints only the byte at i, so this step relies on Decode giving it size
    // 1; a size of 0 would never end the loop.
    i += r.size;
  }
  return out;
}

namespace {

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t cp) {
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

// The short escape of a control character, or nothing.
std::string_view shortEscape(char32_t cp) {
  switch (cp) {
    case U'\a':
      return "\\a";
    case U'\b':
      return "\\b";
    case U'\f':
      return "\\f";
    case U'\n':
      return "\\n";
    case U'\r':
      return "\\r";
    case U'\t':
      return "\\t";
    case U'\v':
      return "\\v";
    default:
      return {};
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    utf8::Rune r = utf8::Decode(s, i);
    if (!r.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
    } else if (r.cp == U'"' || r.cp == U'\\') {
      // Both characters are printable, so this test has to come before isPrintable, or they would
      // be copied bare and an inner quote would look like the closing one.
      out += '\\';
      out += static_cast<char>(r.cp);
    } else if (isPrintable(r.cp)) {
      out.append(s.substr(i, r.size));
    } else if (auto e = shortEscape(r.cp); !e.empty()) {
      out += e;
    } else if (r.cp < U' ' || r.cp == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(r.cp));
    } else if (r.cp < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(r.cp));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(r.cp));
    }
    i += r.size;
  }
  out += '"';
  return out;
}

}  // namespace torvane::ui
