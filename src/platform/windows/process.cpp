#include "platform/process.hpp"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

namespace win {

Result<int> RunAndWait(const std::wstring* application, std::wstring command_line,
                       const std::wstring* environment, std::string_view what) {
  std::fflush(nullptr);
  // Kill-on-close: if this process dies, its job handle closes and the child goes with it.
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return Fail(LastError("start", what));
  UniqueFd job_handle = Own(job);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // The child gets the three standard streams and no other handle of this process.
  std::vector<HANDLE> streams;
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = ::GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
    ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    if (std::find(streams.begin(), streams.end(), h) == streams.end()) streams.push_back(h);
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attr_buf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  bool have_list =
      ::InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
      (streams.empty() ||
       ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, streams.data(),
                                   streams.size() * sizeof(HANDLE), nullptr, nullptr));
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.StartupInfo.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.StartupInfo.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  if (have_list) si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  void* env = environment ? const_cast<wchar_t*>(environment->c_str()) : nullptr;
  BOOL started =
      ::CreateProcessW(application ? application->c_str() : nullptr, command_line.data(), nullptr,
                       nullptr, !streams.empty(), flags, env, nullptr, &si.StartupInfo, &pi);
  DWORD start_error = ::GetLastError();
  if (have_list) ::DeleteProcThreadAttributeList(attrs);
  if (!started) return Fail(WinError("start", what, start_error));
  UniqueFd process = Own(pi.hProcess);
  UniqueFd thread = Own(pi.hThread);
  ::AssignProcessToJobObject(job, pi.hProcess);
  // The console sends Ctrl-C to every process attached to it: the child decides what it means,
  // and this process waits for its answer.
  ::SetConsoleCtrlHandler(nullptr, TRUE);
  ::ResumeThread(pi.hThread);
  DWORD waited = ::WaitForSingleObject(pi.hProcess, INFINITE);
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  if (waited != WAIT_OBJECT_0) return Fail(LastError("wait for", what));
  DWORD code = 0;
  if (!::GetExitCodeProcess(pi.hProcess, &code)) return Fail(LastError("wait for", what));
  return static_cast<int>(code);
}

}  // namespace win

namespace {

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// cmd.exe parses a batch file's arguments again by its own rules, so no quoting can pass them
// on exactly: such payloads are refused rather than run with arguments that differ.
Status refuseBatch(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.ends_with(".bat") || lower.ends_with(".cmd")) {
    return Failf("{}: batch files cannot be run with exact arguments; refusing to start it", path);
  }
  return Ok();
}

// This process's environment without `hidden` (names compare without letter case, as Windows
// does), with `added` on top: a block of "NAME=value\0" entries ending in "\0".
}  // namespace

std::wstring win::EnvironmentBlock(const std::vector<std::string_view>& hidden,
                                   const std::vector<std::string>& added) {
  std::vector<std::wstring> entries;
  wchar_t* env = ::GetEnvironmentStringsW();
  for (const wchar_t* p = env; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) {
    entries.emplace_back(p);
  }
  if (env != nullptr) ::FreeEnvironmentStringsW(env);
  auto nameOf = [](const std::wstring& entry) {
    // Entries like "=C:=C:\dir" keep the drive's directory; their name starts after the "=".
    size_t eq = entry.find(L'=', 1);
    return upper(entry.substr(0, eq));
  };
  std::vector<std::wstring> drop;
  for (auto h : hidden) drop.push_back(upper(win::Widen(h)));
  for (const auto& a : added) drop.push_back(nameOf(win::Widen(a)));
  std::wstring block;
  for (const auto& e : entries) {
    if (std::find(drop.begin(), drop.end(), nameOf(e)) != drop.end()) continue;
    block += e;
    block += L'\0';
  }
  for (const auto& a : added) {
    block += win::Widen(a);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

namespace {

std::wstring commandLine(const std::string& name, const std::vector<std::string>& args) {
  std::wstring line;
  win::AppendQuoted(line, win::Widen(name));
  for (const auto& a : args) win::AppendQuoted(line, win::Widen(a));
  return line;
}

bool hasSeparator(const std::string& s) { return s.find_first_of("/\\:") != std::string::npos; }

// `program` as a path: itself when it names one, else the first match in PATH, trying the
// extensions of PATHEXT that name programs (.exe, .com) when it has none.
Result<std::string> findProgram(const std::string& program) {
  if (program.empty()) return Fail("empty command name");
  std::vector<std::string> names{program};
  if (BaseName(program).find('.') == std::string::npos) {
    names = {program + ".exe", program + ".com", program};
  }
  auto firstFile = [&](const std::string& dir) -> std::optional<std::string> {
    for (const auto& n : names) {
      std::string candidate = dir.empty() ? n : JoinPath(dir, n);
      if (PathExists(candidate) && !IsDirectory(candidate)) return candidate;
    }
    return std::nullopt;
  };
  if (hasSeparator(program)) {
    if (auto found = firstFile("")) return *found;
    return program;
  }
  for (const auto& dir : strings::Split(GetenvOr("PATH"), ';')) {
    if (dir.empty()) continue;
    if (auto found = firstFile(dir)) return *found;
  }
  return Failf("{}: command not found", program);
}

}  // namespace

Result<int> RunExecutable(const UniqueFd& fd, const std::string& path,
                          const std::vector<std::string>& args,
                          const std::vector<std::string_view>& hidden_env,
                          const std::vector<std::string>& added_env) {
  if (auto st = refuseBatch(path); !st) return Fail(st.error());
  if (!fd.valid()) return Failf("start {}: the checked file is not open", path);
  // `fd` stays open, without write or delete sharing, until the child runs: the file started
  // by path is the one that was checked.
  std::wstring app = win::WidePath(path);
  std::wstring env = win::EnvironmentBlock(hidden_env, added_env);
  return win::RunAndWait(&app, commandLine(path, args), &env, path);
}

Result<int> RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& added_env,
                       const std::vector<std::string_view>& hidden_env,
                       const std::string& /*remove_on_stop*/) {
  // A console control event reaches the child, which ends; this process removes its files on
  // the way out as on any failure, so nothing is left to remove early.
  auto path = findProgram(program);
  if (!path) return Fail(path.error());
  if (auto st = refuseBatch(*path); !st) return Fail(st.error());
  std::wstring app = win::WidePath(*path);
  std::wstring env = win::EnvironmentBlock(hidden_env, added_env);
  return win::RunAndWait(&app, commandLine(program, args), &env, *path);
}

}  // namespace torvane::platform
