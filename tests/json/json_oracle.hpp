// Compares our document tree with simdjson's reading of the same text.
#pragma once

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace torvane::json::testing {

// "" when simdjson reads `text` to the same types, strings, numbers and member lists
// as `ours`; otherwise a description of the first difference (or simdjson's error).
std::string CompareWithSimdjson(std::string_view text, const Value& ours);

// Whether simdjson accepts `text`.
bool SimdjsonAccepts(std::string_view text);

// Whether simdjson rejects `text` only for a number beyond a double's range, which the
// standard lets readers refuse and ours reads (keeping the text).
bool SimdjsonNumberOutOfRange(std::string_view text);

// Whether the tree holds a number whose double value is infinite.
bool HasInfiniteNumber(const Value& v);

}  // namespace torvane::json::testing
