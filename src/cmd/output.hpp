// Small output helpers shared by the command handlers.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::cmd {

// Writes to a command's stream (cmd.Out() or cmd.Err()) and flushes, so that the text comes
// before anything a child process started later writes to the same terminal or file.
void print(std::FILE* stream, std::string_view text);
// "Warning: <message>" and a line end on `err`, the message made safe for the terminal.
// Warnings go to the error stream so that they never mix into what a command prints for
// scripts and redirections.
void printWarningTo(std::FILE* err, std::string_view message);
// The same on standard error, for code that runs outside any command (plugin scans).
void printWarning(std::string_view message);
// Outside text (alias files, the registry, packages, servers) as shown in a cell or on one
// line: anything a terminal would act on is shown as a visible escape.
std::string shownText(std::string_view text);
std::string joinStrings(const std::vector<std::string>& items, std::string_view sep);

}  // namespace torvane::cmd
