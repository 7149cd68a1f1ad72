// Byte scanning shared by the reader and the writer: the string fast paths and UTF-8 checks.
#pragma once

#include <cstdint>

namespace torvane::json {

// The first byte in [p, end) that a string scan must look at: '"', '\\', a control
// character (< 0x20) or a non-ASCII byte (>= 0x80); `end` when there is none.
const char* FindStringSpecial(const char* p, const char* end);

// Like FindStringSpecial, and also '<', '>' and '&' when `html` is set: the bytes a
// writer cannot copy as they are.
const char* FindWriteSpecial(const char* p, const char* end, bool html);

// Length (2-4) of the valid UTF-8 sequence for a non-ASCII code point starting at `p`,
// storing the code point; 0 when the bytes are not valid UTF-8 (overlong forms,
// surrogates, values above U+10FFFF, truncated sequences).
int DecodeUtf8(const unsigned char* p, const unsigned char* end, uint32_t& code_point);

}  // namespace torvane::json
