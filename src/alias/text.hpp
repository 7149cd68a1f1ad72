// UTF-8 helpers shared by the alias units: decoding, validity and quoted display.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::alias {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `pos`. Invalid or truncated sequences, overlong forms and
// surrogates yield U+FFFD with a width of one byte. Returns the width (0 at the end).
size_t DecodeRune(std::string_view s, size_t pos, char32_t& cp);

void AppendRune(std::string& out, char32_t cp);

bool IsValidUTF8(std::string_view s);

// The text in double quotes with backslash escapes: \a \b \f \n \r \t \v \\ \", other
// ASCII controls and invalid bytes as \xNN, non-printable code points as \uNNNN or
// \UNNNNNNNN; printable text is kept as it is.
std::string Quote(std::string_view s);

// Unicode simple lower case of every code point; invalid bytes are kept as they are.
std::string ToLower(std::string_view s);

// White space as Unicode defines it: ASCII space and controls \t \n \v \f \r, U+0085,
// U+00A0 and the space separators.
bool IsSpace(char32_t cp);
std::string_view TrimSpace(std::string_view s);
// The words between runs of white space.
std::vector<std::string> SplitFields(std::string_view s);

}  // namespace torvane::alias
