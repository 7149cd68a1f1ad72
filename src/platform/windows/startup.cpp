#include "platform/startup.hpp"

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/win.hpp"

namespace torvane::platform {

namespace {

void enableVt(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
  }
}

}  // namespace

void StartUp(int& argc, char**& argv) {
  // Bytes in and out as they are: no CRLF for LF, no end of input at Ctrl-Z.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  enableVt(STD_OUTPUT_HANDLE);
  enableVt(STD_ERROR_HANDLE);

  // The arguments as UTF-8 from the wide command line, whatever code page the system has.
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wide == nullptr) return;
  static std::vector<std::string> storage;
  static std::vector<char*> pointers;
  storage.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) storage.push_back(win::Narrow(wide[i]));
  ::LocalFree(wide);
  for (auto& s : storage) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  argc = n;
  argv = pointers.data();
}

}  // namespace torvane::platform
