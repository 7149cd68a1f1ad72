/*
 * Runs the console in raw mode for one session at a time, and reads, writes and measures the
 * standard streams. RawTerminal::Open records the console's modes in g_saved and changes them;
 * Restore puts them back, called by the destructor or by the handler for console control events.
 * In between, Wait reports keys and size changes and ReadRecords takes the events off the queue.
 * Both compare with or update the size kept in g_saved, which is how a resize gets noticed and
 * then counted as seen. The other functions need no session.
 */
#include "platform/terminal.hpp"

#include <io.h>

#include <algorithm>
#include <iterator>

#include "core/error_format.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

namespace {

HANDLE handleOf(StdStream stream) {
  switch (stream) {
    case StdStream::In:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case StdStream::Out:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StdStream::Err:
      break;
  }
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

// GetConsoleMode fails for files and pipes, which makes it the test for a real console.
bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// Measures the visible window, not the scroll-back buffer. The corners are inclusive, hence the +
// 1: columns 0 to 119 are 120 wide. The handle must be an output one; the call fails for console
// input.
Result<WindowSize> windowSizeOf(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(h, &info))
    return Fail(win::LastError("console", "window size"));
  return WindowSize{info.srWindow.Right - info.srWindow.Left + 1,
                    info.srWindow.Bottom - info.srWindow.Top + 1};
}

// What Restore needs to undo Open, plus the last window size taken note of. It is global because a
// control handler is passed nothing but the event.
struct Saved {
  DWORD in_mode = 0;
  DWORD out_mode = 0;
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  std::string restore;
  WindowSize size;
};
Saved g_saved;
// Not owned: the session that is open, or null. Open refuses a second session because there is
// only one g_saved.
RawTerminal* g_session = nullptr;

// Console control events end the process without unwinding: the console is put back first.
BOOL WINAPI restoreOnEvent(DWORD /*event*/) {
  if (g_session != nullptr) g_session->Restore();
  return FALSE;  // and the default handling goes on
}

}  // namespace

bool IsTerminal(StdStream stream) { return isConsole(handleOf(stream)); }

bool IsTerminalStream(std::FILE* stream) {
  // Negative for a stream with no file behind it, which then counts as no terminal.
  int fd = ::_fileno(stream);
  return fd >= 0 && isConsole(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

Result<std::unique_ptr<RawTerminal>> RawTerminal::Open(StdStream in, StdStream out,
                                                       std::string_view restore_sequence) {
  if (g_session != nullptr) return Fail("terminal session already open");
  HANDLE hin = handleOf(in), hout = handleOf(out);
  DWORD in_mode = 0, out_mode = 0;
  // Both streams must be consoles: redirecting either one makes Open fail here, before anything
  // has been changed.
  if (!::GetConsoleMode(hin, &in_mode) || !::GetConsoleMode(hout, &out_mode)) {
    return Fail(win::LastError("console", "terminal"));
  }
  g_saved = Saved{in_mode, out_mode, hin, hout, std::string(restore_sequence), {}};
  if (auto size = windowSizeOf(hout)) g_saved.size = *size;
  // Keys arrive as records (ReadRecords), nothing echoed or edited, Ctrl-C as a key, with
  // buffer-size events.
  DWORD raw_in =
      (in_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                     ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) |
      ENABLE_WINDOW_INPUT;
  DWORD raw_out = out_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT;
  // If only the output mode fails, the input mode has already changed and is put back. The error
  // is read first, since that call could overwrite it.
  if (!::SetConsoleMode(hin, raw_in) || !::SetConsoleMode(hout, raw_out)) {
    DWORD err = ::GetLastError();
    ::SetConsoleMode(hin, in_mode);
    return Fail(win::WinError("console", "terminal", err));
  }
  std::unique_ptr<RawTerminal> session(new RawTerminal(in, out));
  // The session is complete and g_session set before the handler is registered, so an event that
  // comes right after finds something to restore.
  session->open_ = true;
  g_session = session.get();
  ::SetConsoleCtrlHandler(restoreOnEvent, TRUE);
  return session;
}

RawTerminal::~RawTerminal() { Restore(); }

// Runs once per session: open_ is cleared first, so the destructor does nothing after an earlier
// call. The restore sequence is written before the modes go back, because the saved output mode
// may lack the escape-sequence processing it relies on.
void RawTerminal::Restore() {
  if (!open_) return;
  open_ = false;
  DWORD n = 0;
  if (!g_saved.restore.empty()) {
    ::WriteFile(g_saved.out, g_saved.restore.data(), static_cast<DWORD>(g_saved.restore.size()), &n,
                nullptr);
  }
  ::SetConsoleMode(g_saved.in, g_saved.in_mode);
  ::SetConsoleMode(g_saved.out, g_saved.out_mode);
  ::SetConsoleCtrlHandler(restoreOnEvent, FALSE);
  g_session = nullptr;
}

// Takes the present size as known, so that the next Wait does not report it as a change.
void RawTerminal::DrainResize() {
  if (auto size = windowSizeOf(g_saved.out)) g_saved.size = *size;
}

// A negative timeout waits without limit. Otherwise the slices shrink to fit: 250 ms is waited as
// 100, 100 and 50. Time is measured from `start`, so dropped events do not extend it.
Result<RawTerminal::Ready> RawTerminal::Wait(int timeout_ms) {
  // The console signals its input handle for every event (focus, mouse, size) and has no
  // resize notification of its own: the wait is sliced, the size compared at each slice.
  ULONGLONG start = ::GetTickCount64();
  for (;;) {
    DWORD slice = 100;
    if (timeout_ms >= 0) {
      ULONGLONG spent = ::GetTickCount64() - start;
      if (spent >= static_cast<ULONGLONG>(timeout_ms)) return Ready{};
      slice = static_cast<DWORD>(std::min<ULONGLONG>(slice, timeout_ms - spent));
    }
    DWORD r = ::WaitForSingleObject(g_saved.in, slice);
    auto size = windowSizeOf(g_saved.out);
    // The new size is not stored here: the change is reported again until DrainResize or
    // ReadRecords takes note of it.
    bool resized =
        size && (size->width != g_saved.size.width || size->height != g_saved.size.height);
    if (r == WAIT_OBJECT_0) {
      // Only key presses (and the release of Alt that ends an Alt+numpad character) make
      // keys; other events are dropped so a read does not block.
      INPUT_RECORD rec;
      DWORD got = 0;
      bool key = false;
      // Peeking leaves the key in the queue for ReadRecords; events before it are read off. A size
      // event may be dropped this way, but the comparison of sizes still finds the change.
      while (::PeekConsoleInputW(g_saved.in, &rec, 1, &got) && got == 1) {
        if (rec.EventType == KEY_EVENT &&
            (rec.Event.KeyEvent.bKeyDown || rec.Event.KeyEvent.uChar.UnicodeChar != 0)) {
          key = true;
          break;
        }
        ::ReadConsoleInputW(g_saved.in, &rec, 1, &got);
      }
      if (key || resized) return Ready{key, resized};
      continue;
    }
    if (r == WAIT_FAILED) return Ready{true, resized};  // a read tells what went wrong
    if (resized) return Ready{false, true};
  }
}

bool RawTerminal::GivesRecords() const { return true; }

Result<std::vector<ConsoleRecord>> RawTerminal::ReadRecords() {
  DWORD waiting = 0;
  if (!::GetNumberOfConsoleInputEvents(g_saved.in, &waiting)) {
    return Fail(win::LastError("read", "console"));
  }
  INPUT_RECORD recs[64];
  DWORD got = 0;
  // At least 1, so with an empty queue the read blocks until an event comes; at most 64, so of 200
  // waiting events 136 stay for the next call.
  DWORD want = std::clamp<DWORD>(waiting, 1, static_cast<DWORD>(std::size(recs)));
  if (!::ReadConsoleInputW(g_saved.in, recs, want, &got)) {
    return Fail(win::LastError("read", "console"));
  }
  std::vector<ConsoleRecord> out;
  // Key releases are passed on as well as presses. Mouse, focus and menu events are left out, so
  // the result can be empty without an error.
  for (DWORD i = 0; i < got; ++i) {
    if (recs[i].EventType == KEY_EVENT) {
      const KEY_EVENT_RECORD& k = recs[i].Event.KeyEvent;
      out.emplace_back(
          ConsoleKeyRecord{k.bKeyDown != 0, k.wRepeatCount, k.wVirtualKeyCode, k.wVirtualScanCode,
                           static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState});
    } else if (recs[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
      // The event names the buffer's size; a view fills the window.
      if (auto size = windowSizeOf(g_saved.out)) {
        g_saved.size = *size;
        out.emplace_back(ConsoleSizeRecord{size->width, size->height});
      }
    }
  }
  return out;
}

Result<size_t> ReadSome(StdStream stream, char* buf, size_t size) {
  DWORD got = 0;
  if (!::ReadFile(handleOf(stream), buf, static_cast<DWORD>(std::min<size_t>(size, 1 << 30)), &got,
                  nullptr)) {
    DWORD err = ::GetLastError();
    // A pipe whose writer has closed it reports an error on Windows; it is turned into the 0 that
    // means end of input.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};
    return Fail(win::WinError("read", "input", err));
  }
  return static_cast<size_t>(got);
}

Result<WindowSize> GetWindowSize(StdStream stream) { return windowSizeOf(handleOf(stream)); }

Result<WindowSize> GetStreamWindowSize(std::FILE* stream) {
  int fd = ::_fileno(stream);
  if (fd < 0) return Fail("console: window size: not a terminal");
  return windowSizeOf(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

// WriteFile takes a 32-bit length and may write less than asked, so the loop goes on with what is
// left. An error can come after part of the data has been written.
Status WriteAll(StdStream stream, std::string_view data) {
  HANDLE h = handleOf(stream);
  while (!data.empty()) {
    DWORD n = 0;
    if (!::WriteFile(h, data.data(), static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 30)), &n,
                     nullptr)) {
      return Fail(win::LastError("write", "terminal"));
    }
    data.remove_prefix(n);
  }
  return Ok();
}

}  // namespace torvane::platform
