/*
 * Takes lines, whole piped input and passwords from standard input or the process's console.
 * ReadAnswer, HasTerminal and ReadPassword choose through answerConsole, so a prompt can still be
 * answered while standard input is a pipe; ReadLine and ReadAllInput read standard input itself.
 * Lines are read a byte at a time, which leaves whatever follows the newline for the next reader.
 */
#include "platform/password.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/error_format.hpp"
#include "platform/secret_memory.hpp"
#include "platform/terminal.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

const ErrorKind kNotATerminal{
    "standard input is not a terminal and there is no controlling terminal"};

namespace {

HANDLE input() { return ::GetStdHandle(STD_INPUT_HANDLE); }

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// The console of the process, opened once: the answer when standard input is a pipe.
HANDLE consoleInput() {
  static const HANDLE h =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  return h;
}

// The console a person answers on: standard input when it is one, else the process's console.
HANDLE answerConsole() {
  if (isConsole(input())) return input();
  return isConsole(consoleInput()) ? consoleInput() : INVALID_HANDLE_VALUE;
}

// One byte from standard input: 1, 0 at its end, -1 on an error (in `err`).
int readByte(HANDLE from, char& c, DWORD& err) {
  DWORD got = 0;
  if (!::ReadFile(from, &c, 1, &got, nullptr)) {
    err = ::GetLastError();
    // A pipe whose writer has closed reports ERROR_BROKEN_PIPE, which is a normal end of input.
    return err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got == 1 ? 1 : 0;
}

Result<InputLine> readLineFrom(HANDLE from, std::string_view what) {
  InputLine line;
  char c;
  DWORD err = 0;
  for (;;) {
    int n = readByte(from, c, err);
    if (n < 0) return Failf("read {}: {}", what, win::ErrorText(err));
    // Input that stops without a newline returns the text so far and does not set complete.
    if (n == 0) return line;
    if (c == '\n') break;
    line.text += c;
  }
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  line.complete = true;
  return line;
}

}  // namespace

bool StdinIsTerminal() { return isConsole(input()); }

bool HasTerminal() { return answerConsole() != INVALID_HANDLE_VALUE; }

Result<InputLine> ReadLine() { return readLineFrom(input(), "standard input"); }

Result<InputLine> ReadAnswer() {
  HANDLE console = answerConsole();
  // With no console at all, the answer can still be piped in.
  if (console == INVALID_HANDLE_VALUE) return ReadLine();
  return readLineFrom(console, "the console");
}

// When out is redirected, prompts go to the console instead, so they stay visible and out of the
// captured output. That stream is opened once and kept.
std::FILE* PromptStream(std::FILE* out) {
  if (IsTerminalStream(out) || !HasTerminal()) return out;
  static std::FILE* const console = std::fopen("CONOUT$", "w");
  return console != nullptr ? console : out;
}

Result<std::string> ReadAllInput() {
  std::string data;
  data.reserve(4096);
  for (;;) {
    // Grown by hand, because a string that reallocates on its own frees the old block with the
    // input still in it. A full buffer of 4096 is copied into one of 8192, then wiped.
    if (data.size() == data.capacity()) {
      std::string bigger;
      bigger.reserve(data.capacity() * 2);
      bigger.assign(data);
      Wipe(data);
      data = std::move(bigger);
    }
    size_t used = data.size();
    // Opens up the spare room for the read. The growth above leaves at least one byte, so a read
    // of 0 means the end and not a full buffer.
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
  HANDLE in = answerConsole();
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &mode)) return Fail(Error(kNotATerminal));
  ::SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                           ENABLE_PROCESSED_INPUT);
  std::wstring typed;
  // Reserved up front, so typing up to 256 characters does not move the text and leave a copy
  // behind.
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
      // Enter arrives as \r\n, and neither character belongs to the password.
      if (buf[i] != L'\r') typed += buf[i];
    }
  }
  ::SecureZeroMemory(buf, sizeof buf);
  ::SetConsoleMode(in, mode);
  // With echo off, Enter does not move the cursor down, so the line break is written here, on
  // standard error to keep it out of the program's output.
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "\r\n", 2, &n, nullptr);
  if (failed) return Fail(win::LastError("read", "password"));
  // Enter alone is an empty password; input that ends before any character is an error.
  if (!ended && typed.empty()) return Fail("unexpected end of input");
  std::string password = win::Narrow(typed);
  ::SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
  return password;
}

}  // namespace torvane::platform
