// Byte-string helpers every layer shares: trimming, ASCII case, joining and splitting.
// Unicode-aware text (display width, Unicode white space) lives with the units that need it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::strings {

// The ASCII white space of C's isspace in the "C" locale.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// `s` without the leading, trailing or surrounding bytes that appear in `chars`.
std::string_view TrimLeft(std::string_view s, std::string_view chars = kAsciiSpace);
std::string_view TrimRight(std::string_view s, std::string_view chars = kAsciiSpace);
std::string_view Trim(std::string_view s, std::string_view chars = kAsciiSpace);

// ASCII letters only: other bytes, UTF-8 sequences included, are kept as they are.
char ToLowerAscii(char c);
std::string ToLower(std::string_view s);
// Equal when ASCII letters are compared without case.
bool EqualFold(std::string_view a, std::string_view b);

std::string Join(const std::vector<std::string>& items, std::string_view sep);

// Every piece between separators, empty ones included: "" gives one empty piece, "a,"
// gives "a" and "".
std::vector<std::string> Split(std::string_view s, char sep);

}  // namespace torvane::strings
