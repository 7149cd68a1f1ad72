// The user's text editor ($VISUAL, else $EDITOR) on a private temporary file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace torvane::platform {

// The system's own editor, used when the user chose none: "notepad.exe" on Windows, which every
// installation has; empty on POSIX systems, where the caller reads lines instead.
extern const std::string_view kSystemEditor;

// The first of `visual`, `editor` and `fallback` that is set and not empty.
std::optional<std::string> ChooseEditor(const std::optional<std::string>& visual,
                                        const std::optional<std::string>& editor,
                                        std::string_view fallback);

// The editor command: $VISUAL, else $EDITOR, else kSystemEditor; none when all are empty.
std::optional<std::string> EditorCommand();

// Writes `initial` to a new temporary file of mode 0600, runs `command` through /bin/sh with
// the file's path as its last argument (so "code --wait" works) and the terminal attached,
// and gives what the file holds afterwards. The file is removed on every path. An editor
// that ends with a non-zero status or by a signal is an error. The editor runs as RunProgram
// runs its child, and a hang-up, a termination or an interrupt sent by a process removes the
// file at once and, once the editor has ended, ends this process by that signal.
// The environment variables named in `hidden_env` are left out of the editor's.
Result<std::string> EditInEditor(const std::string& command, std::string_view initial,
                                 const std::vector<std::string_view>& hidden_env = {});

}  // namespace torvane::platform
