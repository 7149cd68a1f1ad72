// Whether a full-screen view may be opened on this terminal.
#pragma once

namespace torvane::ui {

// Both standard streams are terminals, no CI system is detected and NO_COLOR is unset.
bool IsInteractive();

}  // namespace torvane::ui
