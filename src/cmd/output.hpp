// Small output helpers shared by the command handlers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::cmd {

// Writes to standard output and flushes, so output interleaves correctly with child processes.
void writeOut(std::string_view text);
// Writes to standard error.
void writeErr(std::string_view text);
// "Warning: <message>" and a line end on standard error, the message made safe for the
// terminal. Warnings go to standard error so that they never mix into what a command prints
// for scripts and redirections.
void printWarning(std::string_view message);
// Outside text (alias files, the registry, packages, servers) as shown in a cell or on one
// line: anything a terminal would act on is shown as a visible escape.
std::string shownText(std::string_view text);
std::string joinStrings(const std::vector<std::string>& items, std::string_view sep);

}  // namespace torvane::cmd
