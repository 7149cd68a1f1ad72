/*
 * Escapes text for two kinds of reader: Quote for messages, ShellQuote for a POSIX shell. Both
 * step through the input with utf8Length, which tells whether the bytes at an index form one valid
 * character; an invalid byte is handled alone and the walk resumes at the byte after it. RuneCount
 * makes the same walk to count characters instead of bytes, which is what TabWriter measures its
 * columns with.
 */
#include "cli/quote.hpp"

#include <fmt/format.h>

#include "ui/sanitize.hpp"

namespace torvane::cli {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid.
size_t utf8Length(std::string_view s, size_t i) {
  // `i` must lie inside `s`. For E2 82 AC the lead byte gives n = 3 and cp = 0x2, and each
  // continuation byte then adds six bits: 0x82, then 0x20AC.
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  unsigned cp = 0;
  if (b < 0x80) return 1;
  if ((b & 0xe0) == 0xc0) {
    n = 2;
    cp = b & 0x1f;
  } else if ((b & 0xf0) == 0xe0) {
    n = 3;
    cp = b & 0x0f;
  } else if ((b & 0xf8) == 0xf0) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid text.
  static constexpr unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // C0 AF, for example, decodes to 0x2F, below the 0x80 that a two-byte form must reach, so it is
  // refused.
  if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = utf8Length(s, i);
      if (n == 0) {
        out += fmt::format("\\x{:02x}", c);
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    size_t n = utf8Length(s, i);
    i += n == 0 ? 1 : n;
  }
  return count;
}

bool IsPlainShellWord(std::string_view word) {
  // An empty word left bare would vanish from a command line; refusing it here makes ShellQuote
  // write ''.
  if (word.empty()) return false;
  for (char c : word) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-_./:=@%+,").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::string ShellQuote(std::string_view word) {
  if (IsPlainShellWord(word)) return std::string(word);
  std::string out = "'";
  for (size_t i = 0; i < word.size();) {
    size_t n = std::max<size_t>(utf8Length(word, i), 1);
    std::string_view piece = word.substr(i, n);
    if (piece == "'") {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else if (utf8Length(word, i) != 0 &&
               ui::SanitizeForTerminal(piece, ui::Layout::Keep) == piece) {
      out += piece;
    } else {
      // Only the one byte: what follows an invalid byte may be a character of its own.
      n = 1;
      // Byte 7 between a and b gives 'a'"$(printf '\007')"'b': the single quotes close around a
      // double-quoted substitution, then reopen.
      out += fmt::format("'\"$(printf '\\{:03o}')\"'", static_cast<unsigned char>(word[i]));
    }
    i += n;
  }
  return out + "'";
}

}  // namespace torvane::cli
