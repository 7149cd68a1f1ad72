// Number text: the shortest round-trip form of a double, as Go's encoding/json writes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane::json {

// "1", "0.5", "1e+21", "1e-7": fixed notation for 1e-6 <= |d| < 1e21, exponent otherwise.
// Not-finite values give "null" (JSON has no text for them).
std::string FormatDouble(double d);

// The exact value of a JSON number text when it is a whole number within int64 ("1.0",
// "1e3" and "-0" are; "1.5", "1e-400" and "9223372036854775808" are not).
bool ExactInt64(std::string_view text, int64_t& out);

}  // namespace torvane::json
