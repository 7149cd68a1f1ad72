// Checks on program output that reaches a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::testing {

// Empty when `text` holds nothing a terminal acts on besides tab and line end: no other C0
// control, no DEL, no C1 control (as UTF-8 or as a raw byte). Otherwise a description of the
// first such character and where it is, for the failure message.
std::string FindTerminalControl(std::string_view text);

// Number of code points (terminal columns for text without wide characters) of each line.
std::vector<size_t> LineLengths(std::string_view text);

}  // namespace torvane::testing
