// Byte scanning shared by the reader and the writer: the string fast paths.
#pragma once

#include <cstdint>

namespace torvane::json {

// The first byte in [p, end) that a string scan must look at: '"', '\\', a control
// character (< 0x20) or a non-ASCII byte (>= 0x80); `end` when there is none.
const char* FindStringSpecial(const char* p, const char* end);

// Like FindStringSpecial, and also '<', '>' and '&' when `html` is set: the bytes a
// writer cannot copy as they are.
const char* FindWriteSpecial(const char* p, const char* end, bool html);

}  // namespace torvane::json
