/*
 * Turns the bytes a terminal sends into named keys. Feed only appends to buf_; Take decodes from
 * its front and leaves an unfinished character or escape sequence there for the next call, unless
 * flush says no more bytes are coming. Escape sequences get their name from the final byte, the
 * number before "~" and the modifier parameter, while control bytes go through ControlKeyName.
 * Unknown sequences are consumed without giving a key.
 */
#include "ui/tui/keys.hpp"

#include <string>

namespace torvane::ui::tui {

namespace {

constexpr char kEsc = '\x1b';

// Length of the UTF-8 sequence that starts with `lead`, or 0 for a byte that cannot start one.
size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

std::string withModifiers(std::string_view params, std::string base) {
  size_t semi = params.find(';');
  if (semi == std::string_view::npos) return base;
  int mod = 0;
  for (char c : params.substr(semi + 1)) {
    if (c < '0' || c > '9') break;
    mod = mod * 10 + (c - '0');
  }
  // The parameter is one more than a bit set of shift 1, alt 2 and ctrl 4: "1;5" gives bits 4, so
  // "up" becomes "ctrl+up". A missing or zero parameter leaves the name bare.
  int bits = mod - 1;
  if (bits <= 0) return base;
  std::string prefix;
  if (bits & 4) prefix += "ctrl+";
  if (bits & 2) prefix += "alt+";
  if (bits & 1) prefix += "shift+";
  return prefix + base;
}

// Reads only the number before the first non-digit, so "3;5" names "delete" here and withModifiers
// later adds "ctrl+". Home and End each have two numbers because terminals differ.
std::string tildeName(std::string_view params) {
  int n = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  switch (n) {
    case 1:
    case 7:
      return "home";
    case 2:
      return "insert";
    case 3:
      return "delete";
    case 4:
    case 8:
      return "end";
    case 5:
      return "pgup";
    case 6:
      return "pgdown";
    case 15:
      return "f5";
    case 17:
      return "f6";
    case 18:
      return "f7";
    case 19:
      return "f8";
    case 20:
      return "f9";
    case 21:
      return "f10";
    case 23:
      return "f11";
    case 24:
      return "f12";
    default:
      return "";
  }
}

// Name of "ESC [ params final" or "ESC O final"; "" for sequences we do not know.
std::string sequenceName(std::string_view params, char final) {
  std::string base;
  switch (final) {
    case 'A':
      base = "up";
      break;
    case 'B':
      base = "down";
      break;
    case 'C':
      base = "right";
      break;
    case 'D':
      base = "left";
      break;
    case 'H':
      base = "home";
      break;
    case 'F':
      base = "end";
      break;
    case 'Z':
      return "shift+tab";
    case 'P':
      base = "f1";
      break;
    case 'Q':
      base = "f2";
      break;
    case 'R':
      base = "f3";
      break;
    case 'S':
      base = "f4";
      break;
    case '~':
      base = tildeName(params);
      break;
    default:
      return "";
  }
  // Without this check an unknown number with a modifier, such as "99;5", would come out as a bare
  // "ctrl+".
  if (base.empty()) return "";
  return withModifiers(params, base);
}

}  // namespace

std::string ControlKeyName(unsigned char c) {
  switch (c) {
    case 0x00:
      return "ctrl+@";
    case 0x09:
      return "tab";
    case 0x0d:
      return "enter";
    case 0x1b:
      return "esc";
    case 0x1c:
      return "ctrl+\\";
    case 0x1d:
      return "ctrl+]";
    case 0x1e:
      return "ctrl+^";
    case 0x1f:
      return "ctrl+_";
    case 0x7f:
      return "backspace";
    default:
      // Covers 0x01..0x1a: 0x03 gives 'a' + 3 - 1, which is "ctrl+c". Callers must pass only bytes
      // below 0x20 or 0x7f, as other values would not land on a letter.
      return std::string("ctrl+") + static_cast<char>('a' + c - 1);
  }
}

void KeyDecoder::Feed(std::string_view bytes) { buf_.append(bytes); }

std::vector<KeyMsg> KeyDecoder::Take(bool flush) {
  std::vector<KeyMsg> keys;
  size_t i = 0;
  const size_t n = buf_.size();
  // Decodes the single key at `at` (no escape handling); 0 when it needs more bytes.
  auto single = [&](size_t at, std::string& name) -> size_t {
    auto c = static_cast<unsigned char>(buf_[at]);
    if (c < 0x20 || c == 0x7f) {
      name = ControlKeyName(c);
      return 1;
    }
    size_t len = utf8Length(c);
    if (len == 0) {
      name.clear();  // stray continuation byte: dropped
      return 1;
    }
    // On flush the cut-off character is consumed with its name left empty, so the callers drop it
    // instead of waiting forever.
    if (at + len > n) return flush ? n - at : 0;
    name = buf_.substr(at, len);
    return len;
  };

  while (i < n) {
    if (buf_[i] != kEsc) {
      std::string name;
      size_t used = single(i, name);
      if (used == 0) break;
      if (!name.empty()) keys.push_back({name});
      i += used;
      continue;
    }
    if (i + 1 == n) {
      // A last ESC may be the Esc key or the start of a sequence still arriving; only flush
      // settles it.
      if (!flush) break;
      keys.push_back({"esc"});
      ++i;
      continue;
    }
    char next = buf_[i + 1];
    if (next == '[' || next == 'O') {
      size_t j = i + 2;
      while (j < n && static_cast<unsigned char>(buf_[j]) >= 0x20 &&
             static_cast<unsigned char>(buf_[j]) <= 0x3f) {
        ++j;
      }
      if (j >= n) {
        if (!flush) break;
        // Only the ESC is consumed here, so a flushed "ESC [ 1" comes out as the three keys "esc",
        // "[" and "1".
        keys.push_back({"esc"});
        ++i;
        continue;
      }
      std::string name = sequenceName(std::string_view(buf_).substr(i + 2, j - i - 2), buf_[j]);
      if (!name.empty()) keys.push_back({name});
      i = j + 1;
      continue;
    }
    if (next == kEsc) {
      keys.push_back({"esc"});
      // The second ESC stays unread because it may open a sequence of its own: ESC ESC [ A gives
      // "esc" and then "up".
      ++i;
      continue;
    }
    std::string name;
    size_t used = single(i + 1, name);
    // i still points at the ESC, so the prefix is kept along with the unfinished character and Alt
    // is not lost.
    if (used == 0) break;
    if (!name.empty()) keys.push_back({"alt+" + name});
    i += 1 + used;
  }
  // Keeps just the unfinished tail. After a flush nothing remains, since each step then consumes
  // at least one byte.
  buf_.erase(0, i);
  return keys;
}

}  // namespace torvane::ui::tui
