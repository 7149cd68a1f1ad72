/*
 * Walks the text once, passing printable characters through and spelling out the rest as visible
 * escapes. ASCII is settled by byte value alone, while bytes from 0x80 on are decoded as UTF-8 and
 * judged by code point. Each turn of the loop moves on by at least one byte, so it ends on any
 * input.
 */
#include "ui/sanitize.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

namespace torvane::ui {

namespace {

bool plainAscii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

void appendControl(std::string& out, unsigned char c, Layout layout) {
  // CR is escaped even under Keep, since it would send the cursor back to overwrite the line.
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
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) {
      // Not UTF-8: a lone byte 0x80..0x9f would be a C1 control to an 8-bit terminal.
      out += fmt::format("\\x{:02x}", c);
      // Only one byte is skipped, so a valid character right after a broken one is still found.
      ++i;
      continue;
    }
    if (cp >= 0x80 && cp <= 0x9f) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
    } else {
      out.append(text.substr(i, static_cast<size_t>(n)));
    }
    i += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace torvane::ui
