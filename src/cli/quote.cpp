/*
 * ShellQuote returns plain words unchanged and puts others in single quotes, going through them
 * one UTF-8 character at a time.
 */
#include "cli/quote.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "ui/sanitize.hpp"

namespace torvane::cli {

bool IsPlainShellWord(std::string_view word) {
  // An empty word must be quoted, as '', or the shell would drop it.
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
    utf8::Rune r = utf8::Decode(word, i);
    size_t n = r.size;
    std::string_view piece = word.substr(i, n);
    if (piece == "'") {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else if (r.valid && ui::SanitizeForTerminal(piece, ui::Layout::Keep) == piece) {
      out += piece;
    } else {
      // Only the one byte: what follows an invalid byte may be a character of its own.
      n = 1;
      // The escape byte 0x1b, for example, is written as \033.
      out += fmt::format("'\"$(printf '\\{:03o}')\"'", static_cast<unsigned char>(word[i]));
    }
    i += n;
  }
  return out + "'";
}

}  // namespace torvane::cli
