// Unicode text helpers shared by the alias units: lower case and white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::alias {

// Unicode simple lower case of every code point; invalid bytes are kept as they are.
std::string ToLower(std::string_view s);

// White space as Unicode defines it: ASCII space and controls \t \n \v \f \r, U+0085,
// U+00A0 and the space separators.
bool IsSpace(char32_t cp);
std::string_view TrimSpace(std::string_view s);
// The words between runs of white space.
std::vector<std::string> SplitFields(std::string_view s);

}  // namespace torvane::alias
