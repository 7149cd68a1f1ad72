// A windows-amd64 test plugin: prints each argument it got (as UTF-8, one per line, in
// brackets) and the variables named on its command line after "--env", sleeps for the
// milliseconds given after "--sleep", then exits with the status given after "--exit".

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string narrow(const wchar_t* w) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  unsigned long status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = narrow(argv[i]);
    if (arg == "--exit" && i + 1 < argc) {
      status = std::strtoul(narrow(argv[++i]).c_str(), nullptr, 10);
      continue;
    }
    if (arg == "--sleep" && i + 1 < argc) {
      ::Sleep(static_cast<DWORD>(std::strtoul(narrow(argv[++i]).c_str(), nullptr, 10)));
      continue;
    }
    if (arg == "--env" && i + 1 < argc) {
      std::wstring name = argv[++i];
      wchar_t value[4096];
      DWORD n = ::GetEnvironmentVariableW(name.c_str(), value, 4096);
      std::printf("env %s=%s\n", narrow(name.c_str()).c_str(),
                  n == 0 ? "<unset>" : narrow(value).c_str());
      continue;
    }
    std::printf("[%s]\n", arg.c_str());
  }
  std::fflush(stdout);
  return static_cast<int>(status);
}
