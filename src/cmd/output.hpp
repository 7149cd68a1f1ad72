// Small output helpers shared by the command handlers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::cmd {

// Writes to standard output and flushes, so output interleaves correctly with child processes.
void writeOut(std::string_view text);
std::string joinStrings(const std::vector<std::string>& items, std::string_view sep);

}  // namespace torvane::cmd
