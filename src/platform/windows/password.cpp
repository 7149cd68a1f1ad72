#include "platform/password.hpp"

#include <algorithm>

#include "core/error_format.hpp"
#include "platform/secret_memory.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

const ErrorKind kNotATerminal{"standard input is not a terminal"};

namespace {

HANDLE input() { return ::GetStdHandle(STD_INPUT_HANDLE); }

// One byte from standard input: 1, 0 at its end, -1 on an error (in `err`).
int readByte(char& c, DWORD& err) {
  DWORD got = 0;
  if (!::ReadFile(input(), &c, 1, &got, nullptr)) {
    err = ::GetLastError();
    return err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got == 1 ? 1 : 0;
}

}  // namespace

bool StdinIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(input(), &mode) != 0;
}

Result<InputLine> ReadLine() {
  InputLine line;
  char c;
  DWORD err = 0;
  for (;;) {
    int n = readByte(c, err);
    if (n < 0) return Failf("read standard input: {}", win::ErrorText(err));
    if (n == 0) return line;
    if (c == '\n') break;
    line.text += c;
  }
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  line.complete = true;
  return line;
}

Result<std::string> ReadAllInput() {
  std::string data;
  data.reserve(4096);
  for (;;) {
    if (data.size() == data.capacity()) {
      std::string bigger;
      bigger.reserve(data.capacity() * 2);
      bigger.assign(data);
      Wipe(data);
      data = std::move(bigger);
    }
    size_t used = data.size();
    data.resize(data.capacity());
    DWORD got = 0;
    BOOL ok = ::ReadFile(input(), data.data() + used, static_cast<DWORD>(data.size() - used), &got,
                         nullptr);
    DWORD err = ok ? 0 : ::GetLastError();
    data.resize(used + got);
    if (ok && got == 0) return data;
    if (!ok) {
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return data;
      Wipe(data);
      return Failf("read standard input: {}", win::ErrorText(err));
    }
  }
}

// Read as UTF-16 from the console (the code page would mangle what is not ASCII), with echo
// off; the console's mode comes back also when the read fails.
Result<std::string> ReadPassword() {
  HANDLE in = input();
  DWORD mode = 0;
  if (!::GetConsoleMode(in, &mode)) return Fail(Error(kNotATerminal));
  ::SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                           ENABLE_PROCESSED_INPUT);
  std::wstring typed;
  typed.reserve(256);
  wchar_t buf[256];
  bool ended = false;
  bool failed = false;
  while (!ended) {
    DWORD got = 0;
    if (!::ReadConsoleW(in, buf, 256, &got, nullptr)) {
      failed = true;
      break;
    }
    if (got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      if (buf[i] == L'\n') {
        ended = true;
        break;
      }
      if (buf[i] != L'\r') typed += buf[i];
    }
  }
  ::SecureZeroMemory(buf, sizeof buf);
  ::SetConsoleMode(in, mode);
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "\r\n", 2, &n, nullptr);
  if (failed) return Fail(win::LastError("read", "password"));
  if (!ended && typed.empty()) return Fail("unexpected end of input");
  std::string password = win::Narrow(typed);
  ::SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
  return password;
}

}  // namespace torvane::platform
