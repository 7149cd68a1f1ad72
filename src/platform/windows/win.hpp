// What the Windows implementations share: UTF-8 <-> UTF-16, paths for the wide API, system error
// texts, and the native handle inside an opaque one.
#pragma once

#include <windows.h>
// <windows.h> maps ReplaceFile to ReplaceFileW, which would rename platform::ReplaceFile.
#undef ReplaceFile

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/fs.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform::win {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// `path` for the wide file API: both separators become "\", and a long absolute path gets the
// "\\?\" prefix that lifts the 260-character limit.
std::wstring WidePath(const std::string& path);

// What FormatMessageW says about `code`, as UTF-8 without the trailing full stop and line end.
std::string ErrorText(DWORD code);

// "<op> <path>: <text>"; a missing file or folder Is(kNotExist), an existing one Is(kExist).
Error WinError(std::string_view op, std::string_view path, DWORD code);
inline Error LastError(std::string_view op, std::string_view path) {
  return WinError(op, path, ::GetLastError());
}

inline HANDLE H(const UniqueFd& fd) { return reinterpret_cast<HANDLE>(fd.native()); }
inline UniqueFd Own(HANDLE h) {
  return UniqueFd(h == nullptr || h == INVALID_HANDLE_VALUE ? UniqueFd::kInvalid
                                                            : reinterpret_cast<intptr_t>(h));
}

// Sharing violations and the like pass once a scanner or indexer lets go of the file: true for
// the errors worth a brief retry.
bool Transient(DWORD code);
// Runs `attempt` (which returns a Win32 error, 0 for success) until it succeeds, fails with a
// lasting error, or about two seconds have passed; the last error.
template <typename F>
DWORD Retrying(F attempt) {
  DWORD err = 0;
  for (int i = 0; i < 40; ++i) {
    err = attempt();
    if (err == 0 || !Transient(err)) return err;
    ::Sleep(i < 10 ? 10 : 50);
  }
  return err;
}

// A security descriptor for new files and folders: an owner-only protected DACL for
// Protection::Private, else none (the inherited ACL). Owns what it allocates.
class Security {
 public:
  explicit Security(Protection p, bool directory);
  ~Security();
  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attrs_ : nullptr; }
  bool failed() const { return failed_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attrs_{};
  bool failed_ = false;
};

// The SID of the user this process runs as, as a string ("S-1-5-21-...").
std::wstring UserSid();

// Command-line quoting by the C runtime's rules (CommandLineToArgvW parses it back exactly).
void AppendQuoted(std::wstring& line, std::wstring_view arg);

// Starts `application` (none: the first word of `command_line`, searched as Windows does) with
// `command_line` and the environment block `environment` (none: this process's own), in a job
// that ends it should this process die, and waits for it. Ctrl-C and Ctrl-Break reach the
// child through the shared console; this process ignores them meanwhile. The child's exit code,
// all 32 bits of it.
// This process's environment without `hidden` (names compare without letter case), with the
// "NAME=value" entries of `added` on top, as a UTF-16 block for CreateProcessW.
std::wstring EnvironmentBlock(const std::vector<std::string_view>& hidden,
                              const std::vector<std::string>& added);

Result<int> RunAndWait(const std::wstring* application, std::wstring command_line,
                       const std::wstring* environment, std::string_view what);

}  // namespace torvane::platform::win
