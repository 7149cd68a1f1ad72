// Number text: the shortest round-trip form of a double, as Go's encoding/json writes it.
#pragma once

#include <string>

namespace torvane::json {

// "1", "0.5", "1e+21", "1e-7": fixed notation for 1e-6 <= |d| < 1e21, exponent otherwise.
// Not-finite values give "null" (JSON has no text for them).
std::string FormatDouble(double d);

}  // namespace torvane::json
