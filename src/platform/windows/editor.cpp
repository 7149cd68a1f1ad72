/*
 * Lets the user edit text in an external program through a private temporary file, which is
 * written, edited while the call waits, then read back as the result and deleted, also on failure.
 */
#include "platform/editor.hpp"

#include <fmt/core.h>

#include <random>

#include "core/error_format.hpp"
#include "platform/fs.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

const std::string_view kSystemEditor = "notepad.exe";

Result<std::string> EditInEditor(const std::string& command, std::string_view initial,
                                 const std::vector<std::string_view>& hidden_env) {
  wchar_t dir[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0) return Fail(win::LastError("create", "temporary file"));
  std::random_device rd;
  // GetTempPathW ends the directory with a backslash, so the name follows directly.
  std::string path = win::Narrow(std::wstring_view(dir, n)) +
                     fmt::format("torvane-body-{:08x}{:08x}.txt", rd(), rd());
  // Set up before the write so that a partly written file goes too; the destructor runs only after
  // ReadFile has built the result.
  struct Remove {
    const std::string& path;
    ~Remove() { ::DeleteFileW(win::WidePath(path).c_str()); }
  } remove{path};
  if (auto st = WriteFile(path, initial, Protection::Private); !st) return Fail(st.error());
  // The command as the user wrote it ("code --wait"), the file's path quoted after it.
  std::wstring line = win::Widen(command);
  win::AppendQuoted(line, win::Widen(path));
  std::wstring env = win::EnvironmentBlock(hidden_env, {});
  auto code = win::RunAndWait(nullptr, line, &env, command);
  if (!code) return Fail(code.error());
  // A nonzero exit discards the edits.
  if (*code != 0) return Failf("editor {:?} exited with status {}", command, *code);
  return ReadFile(path);
}

}  // namespace torvane::platform
