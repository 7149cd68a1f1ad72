// Whether a full-screen view may be opened on this terminal.
#pragma once

#include <cstdio>

namespace torvane::ui {

// Both standard streams are terminals, no CI system is detected and NO_COLOR is unset.
bool IsInteractive();

// Columns of the terminal `stream` writes to; 0 when it writes elsewhere (a file or a pipe),
// where lines keep their full length.
int TerminalWidth(std::FILE* stream);

}  // namespace torvane::ui
