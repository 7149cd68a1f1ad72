// Quoting of texts for messages, in the double-quoted form with backslash escapes.
#pragma once

#include <string>
#include <string_view>

namespace torvane::cli {

// `s` in double quotes; quotes, backslashes, control bytes and invalid UTF-8 are escaped
// ("a\"b" -> "\"a\\\"b\""). Valid non-ASCII UTF-8 is kept as it is.
std::string Quote(std::string_view s);

// Number of UTF-8 code points in `s` (invalid bytes count one each).
size_t RuneCount(std::string_view s);

}  // namespace torvane::cli
