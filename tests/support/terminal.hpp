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

// The lines of `text`, without their line ends; text ending in a line end has an empty last line.
std::vector<std::string> SplitLines(std::string_view text);

// Terminal cells of a line without escapes: ASCII, box drawing, Braille and the few emoji the
// screens use (all 4-byte characters here are emoji, two cells wide).
int ScreenCells(std::string_view line);

}  // namespace torvane::testing
