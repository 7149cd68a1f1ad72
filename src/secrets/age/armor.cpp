/*
 * Converts age files between binary and their ASCII armour. ArmorDecode moves one position through
 * the text, past leading white space, the begin line, the body lines, the end line and trailing
 * white space, and decodes the collected Base64 only once that layout has been accepted.
 * DecodeAgeFile chooses between a plain copy and ArmorDecode by looking at the first line.
 */
#include "secrets/age/armor.hpp"

#include "core/base64.hpp"
#include "secrets/age/format.hpp"

namespace torvane::secrets::age {
namespace {

constexpr size_t kColumns = 64;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Unexpected armorError(std::string_view detail) { return Unexpected(KindError(kBadArmor, detail)); }

// The next line without its LF or CR LF; `*terminated` tells whether an LF ended it.
std::string_view nextLine(std::string_view text, size_t* pos, bool* terminated) {
  size_t end = text.find('\n', *pos);
  *terminated = end != std::string_view::npos;
  // Without an LF the line runs to the end of the text, and `*pos` lands on text.size().
  if (!*terminated) end = text.size();
  std::string_view line = text.substr(*pos, end - *pos);
  *pos = *terminated ? end + 1 : end;
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string ArmorEncode(std::string_view binary) {
  std::string encoded = Base64Encode(binary);
  std::string out(kArmorBegin);
  out += '\n';
  // For example, 100 bytes encode to 136 characters and give lines of 64, 64 and 8. Empty input
  // gives no body line.
  for (size_t i = 0; i < encoded.size(); i += kColumns) {
    out.append(encoded, i, kColumns);
    out += '\n';
  }
  out += kArmorEnd;
  out += '\n';
  return out;
}

Result<std::string> ArmorDecode(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  if (pos > kArmorMaxWhitespace) return armorError("too much leading white space");
  bool terminated = false;
  if (nextLine(text, &pos, &terminated) != kArmorBegin || !terminated) {
    return armorError("missing begin line");
  }
  std::string encoded;
  bool short_line_seen = false;
  for (;;) {
    if (pos >= text.size()) return armorError("missing end line");
    std::string_view line = nextLine(text, &pos, &terminated);
    // Testing this before `terminated` lets the text finish without a line end after the end line.
    if (line == kArmorEnd) break;
    if (!terminated) return armorError("missing end line");
    // The flag describes the previous line, so lines of 64, 64, 8 pass, while 64, 8, 64 fail at
    // the third.
    if (short_line_seen) return armorError("short line before the last line");
    if (line.empty() || line.size() > kColumns) return armorError("bad line length");
    short_line_seen = line.size() < kColumns;
    encoded += line;
  }
  // The end line's own LF is already consumed and does not count towards the limit.
  size_t trailing = text.size() - pos;
  if (trailing > kArmorMaxWhitespace) return armorError("too much trailing data");
  for (; pos < text.size(); ++pos) {
    if (!isSpace(text[pos])) return armorError("trailing data after the end line");
  }
  auto binary = Base64DecodePadded(encoded);
  if (!binary) return armorError("invalid or non-canonical base64");
  return *binary;
}

Result<std::string> DecodeAgeFile(std::string_view data) {
  // The LF must follow directly, so a longer first line that merely begins with the version text
  // goes to ArmorDecode.
  if (data.starts_with(kVersionLine) && data.substr(kVersionLine.size()).starts_with('\n')) {
    return std::string(data);
  }
  return ArmorDecode(data);
}

}  // namespace torvane::secrets::age
