/*
 * Puts the terminal into raw mode for one session at a time and puts it back on Restore, on
 * destruction or when a handled fatal signal arrives. Open saves the old mode and the restore
 * sequence in static state that the signal handlers can reach, installs the handlers and then
 * switches modes. Resizes travel through a pipe: the SIGWINCH handler writes a byte, Wait watches
 * for it beside the input, and DrainResize empties it. The free functions read, write and measure
 * streams without a session.
 */
#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/fs.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

namespace {

// State shared with the signal handlers; written only while no session is open.
struct SavedState {
  int in_fd = -1;
  int out_fd = -1;
  termios mode{};
  // A copy, because the handlers may need it long after the view passed to Open has gone.
  char restore[128] = {};
  size_t restore_len = 0;
  UniqueFd wake_read;   // readable when a resize was signalled
  UniqueFd wake_write;  // written by the resize handler
  struct sigaction old_actions[NSIG] = {};
};
SavedState g_state;
// Nonzero from just before raw mode is set until restoring begins, so that the restoring runs once
// per session.
volatile sig_atomic_t g_active = 0;
RawTerminal* g_session = nullptr;

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGPIPE};

// Async-signal-safe: only write and tcsetattr.
void restoreFromSignal() {
  if (!g_active) return;
  g_active = 0;
  if (g_state.restore_len > 0) {
    [[maybe_unused]] auto n = ::write(g_state.out_fd, g_state.restore, g_state.restore_len);
  }
  ::tcsetattr(g_state.in_fd, TCSAFLUSH, &g_state.mode);
}

void onFatalSignal(int sig) {
  restoreFromSignal();
  // Put back what was there before us and re-raise, so the process ends as it would have.
  (void)::sigaction(sig, &g_state.old_actions[sig], nullptr);
  (void)::raise(sig);
}

void onResize(int) {
  int saved = errno;
  char c = 1;
  // The pipe is non-blocking, so a full one drops the byte; those already waiting still announce a
  // resize.
  [[maybe_unused]] auto n = ::write(g_state.wake_write.native(), &c, 1);
  errno = saved;
}

void installHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onFatalSignal;
  for (int sig : kFatalSignals) {
    ::sigaction(sig, &sa, &g_state.old_actions[sig]);
    // A signal the parent chose to ignore stays ignored.
    if (g_state.old_actions[sig].sa_handler == SIG_IGN) {
      ::sigaction(sig, &g_state.old_actions[sig], nullptr);
    }
  }
  struct sigaction wsa {};
  sigemptyset(&wsa.sa_mask);
  wsa.sa_handler = onResize;
  // Restarts interrupted reads and writes. poll is not restarted even so, which is why Wait
  // retries on EINTR.
  wsa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &wsa, &g_state.old_actions[SIGWINCH]);
}

void removeHandlers() {
  for (int sig : kFatalSignals) ::sigaction(sig, &g_state.old_actions[sig], nullptr);
  ::sigaction(SIGWINCH, &g_state.old_actions[SIGWINCH], nullptr);
}

// Only once the handlers are gone: the resize handler writes to the pipe.
void closePipe() {
  g_state.wake_read = UniqueFd();
  g_state.wake_write = UniqueFd();
}

// StdStream's values are the descriptors 0, 1 and 2.
int FdOf(StdStream stream) { return static_cast<int>(stream); }

Result<WindowSize> windowSizeOf(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return Fail(SysError("ioctl", "window size", errno));
  return WindowSize{ws.ws_col, ws.ws_row};
}

}  // namespace

Result<std::unique_ptr<RawTerminal>> RawTerminal::Open(StdStream in, StdStream out,
                                                       std::string_view restore_sequence) {
  int in_fd = FdOf(in);
  int out_fd = FdOf(out);
  if (g_session != nullptr) return Fail("terminal session already open");
  if (restore_sequence.size() > sizeof(g_state.restore)) return Fail("restore sequence too long");
  termios mode{};
  if (::tcgetattr(in_fd, &mode) != 0) return Fail(SysError("tcgetattr", "terminal", errno));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Fail(SysError("pipe", "resize notifications", errno));
  }
  // The handlers read this state, so it is complete before they are installed.
  g_state.wake_read = UniqueFd(wake[0]);
  g_state.wake_write = UniqueFd(wake[1]);
  g_state.in_fd = in_fd;
  g_state.out_fd = out_fd;
  g_state.mode = mode;
  std::memcpy(g_state.restore, restore_sequence.data(), restore_sequence.size());
  g_state.restore_len = restore_sequence.size();

  termios raw = mode;
  // Bytes arrive unaltered: without ICRNL the Enter key stays 13 instead of becoming 10, and
  // without IXON Ctrl-S and Ctrl-Q are plain input.
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // A newline now only moves down; output must send the carriage return itself.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No echo and no line buffering. Without ISIG, Ctrl-C is read as byte 3 and raises no SIGINT.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A read blocks until at least one byte is there, with no timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  installHandlers();
  // Set before the switch, so that a signal right after tcsetattr still restores. Restoring a mode
  // that has not changed yet does no harm.
  g_active = 1;
  if (::tcsetattr(in_fd, TCSAFLUSH, &raw) != 0) {
    // Kept because the cleanup below may overwrite errno.
    int err = errno;
    g_active = 0;
    removeHandlers();
    closePipe();
    return Fail(SysError("tcsetattr", "terminal", err));
  }
  std::unique_ptr<RawTerminal> session(new RawTerminal(in, out));
  session->open_ = true;
  // cppcheck-suppress danglingLifetime ; heap object, whose Restore() clears the pointer
  g_session = session.get();
  return session;
}

RawTerminal::~RawTerminal() { Restore(); }

// Does nothing after the first call, so the destructor may follow an explicit Restore. The mode
// goes back while the handlers are still installed, and the pipe closes once they are gone.
// Clearing g_session lets Open succeed again.
void RawTerminal::Restore() {
  if (!open_) return;
  open_ = false;
  restoreFromSignal();
  removeHandlers();
  closePipe();
  g_session = nullptr;
}

void RawTerminal::DrainResize() {
  char buf[64];
  // Ends when the pipe is empty and the non-blocking read fails, so a burst of resizes is taken as
  // one.
  while (::read(g_state.wake_read.native(), buf, sizeof(buf)) > 0) {
  }
}

bool IsTerminal(StdStream stream) { return ::isatty(FdOf(stream)) == 1; }

bool IsTerminalStream(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

Result<RawTerminal::Ready> RawTerminal::Wait(int timeout_ms) {
  for (;;) {
    pollfd fds[2] = {{FdOf(in_), POLLIN, 0},
                     {static_cast<int>(g_state.wake_read.native()), POLLIN, 0}};
    int n = ::poll(fds, 2, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SysError("poll", "terminal", errno));
    }
    // Both flags false means that the timeout ran out. A hangup or error counts as input, so that
    // the caller's next read reports it.
    return Ready{(fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0,
                 (fds[1].revents & POLLIN) != 0};
  }
}

Result<size_t> ReadSome(StdStream stream, char* buf, size_t size) {
  for (;;) {
    ssize_t got = ::read(FdOf(stream), buf, size);
    // Zero, for a non-empty buffer, is the end of input.
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return Fail(SysError("read", "input", errno));
  }
}

Result<WindowSize> GetWindowSize(StdStream stream) { return windowSizeOf(FdOf(stream)); }

Result<WindowSize> GetStreamWindowSize(std::FILE* stream) { return windowSizeOf(::fileno(stream)); }

Status WriteAll(StdStream stream, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(FdOf(stream), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SysError("write", "terminal", errno));
    }
    // A write may take only part of the data: 4 of 10 bytes leaves 6 for the next round.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

bool RawTerminal::GivesRecords() const { return false; }

// Input comes as bytes through ReadSome here, so the result is an empty list and not an error.
Result<std::vector<ConsoleRecord>> RawTerminal::ReadRecords() {
  return std::vector<ConsoleRecord>{};
}

}  // namespace torvane::platform
