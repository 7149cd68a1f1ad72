// A check run on TOML text before it reaches the TOML library: the library's test for non-ASCII
// whitespace is undefined behaviour for most characters from U+00A1 to U+0499 (and some others),
// and it is applied to any character met between tokens. TOML allows non-ASCII characters only
// in strings and comments, so refusing them elsewhere changes no valid document's meaning.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {

struct TextPosition {
  size_t line = 1;    // 1-based
  size_t column = 1;  // 1-based, in characters
};

// Where the first non-ASCII character outside a string or comment is, if any. Inside basic
// strings a non-ASCII character right after a backslash (and blanks) counts too, as does the first
// one after a line-ending backslash in a multi-line basic string: the library tests those for
// whitespace. A leading byte order mark is allowed.
inline std::optional<TextPosition> FindNonAsciiOutsideStrings(std::string_view text) {
  enum class State { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral };
  State state = State::Normal;
  char last = '\n';         // the last character on this line outside strings ('\n': none yet)
  bool key_context = true;  // before the line's "=", outside any value's brackets
  int value_depth = 0;      // brackets opened inside values, which lines do not end
  TextPosition pos;
  size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
  auto triple = [&](char q) { return at(i) == q && at(i + 1) == q && at(i + 2) == q; };
  // Moves past text[i], keeping the position current.
  auto step = [&] {
    unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c == '\n') {
      ++pos.line;
      pos.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++pos.column;
    }
  };
  // Escapes are ASCII; the library tests what follows a backslash and blanks for whitespace.
  auto afterBackslash = [&]() -> std::optional<TextPosition> {
    size_t k = i + 1;
    while (at(k) == ' ' || at(k) == '\t') ++k;
    if (static_cast<unsigned char>(at(k)) < 0x80) return std::nullopt;
    while (i < k) step();
    return pos;
  };
  // Up to two quotes before the closing three belong to the string: all of them are passed.
  auto closeMulti = [&](char q) {
    state = State::Normal;
    size_t n = 0;
    while (at(i + n) == q) ++n;
    for (size_t k = 1; k < n; ++k) step();
  };
  while (i < text.size()) {
    char c = text[i];
    switch (state) {
      case State::Normal: {
        if (static_cast<unsigned char>(c) >= 0x80) return pos;
        // A quote opens a string only where TOML lets one start; anywhere else the library
        // reads on as a bare value or key, which is where it tests characters for whitespace.
        // A dot may precede a quoted key part, never a string value.
        bool can_open = last == '\n' || last == '=' || last == '[' || last == ',' || last == '{' ||
                        (last == '.' && key_context);
        if (c == '\n') {
          last = '\n';
          key_context = value_depth == 0;
        } else if (c != ' ' && c != '\t' && c != '\r') {
          last = c;
        }
        if (c == '=') {
          key_context = false;
        } else if ((c == '[' || c == '{') && !key_context) {
          ++value_depth;
        } else if ((c == ']' || c == '}') && value_depth > 0) {
          --value_depth;
        }
        if (c == '#') {
          state = State::Comment;
        } else if ((c == '"' || c == '\'') && !can_open) {
          // an ordinary character
        } else if (triple('"')) {
          state = State::MultiBasic;
          step();
          step();
        } else if (triple('\'')) {
          state = State::MultiLiteral;
          step();
          step();
        } else if (c == '"') {
          state = State::Basic;
        } else if (c == '\'') {
          state = State::Literal;
        }
        break;
      }
      case State::Comment:
        if (c == '\n') {
          state = State::Normal;
          last = '\n';
          key_context = value_depth == 0;
        }
        break;
      case State::Basic:
        if (c == '\\') {
          if (auto bad = afterBackslash()) return bad;
          if (i + 1 < text.size()) step();  // the escaped character is passed below
        } else if (c == '"' || c == '\n') {
          state = State::Normal;
          if (c == '\n') {
            last = '\n';
            key_context = value_depth == 0;
          }
        }
        break;
      case State::Literal:
        if (c == '\'' || c == '\n') {
          state = State::Normal;
          last = c;
        }
        break;
      case State::MultiBasic:
        if (c == '\\') {
          if (auto bad = afterBackslash()) return bad;
          size_t k = i + 1;
          while (at(k) == ' ' || at(k) == '\t') ++k;
          if (at(k) == '\r') ++k;
          if (at(k) != '\n') {
            step();  // an escape: its character is passed below
            break;
          }
          while (i < k) step();
          while (at(i) == ' ' || at(i) == '\t' || at(i) == '\r' || at(i) == '\n') step();
          if (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) return pos;
          continue;
        }
        if (triple('"')) closeMulti('"');
        break;
      case State::MultiLiteral:
        if (triple('\'')) closeMulti('\'');
        break;
    }
    if (i < text.size()) step();
  }
  return std::nullopt;
}

// Appends `s` as a TOML basic string, quotes included: quote, backslash and the named controls
// escaped short, other control characters as \uXXXX.
inline void AppendTomlBasicString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace torvane
