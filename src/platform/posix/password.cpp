#include "platform/password.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/error_format.hpp"
#include "platform/errno_text.hpp"
#include "platform/secret_memory.hpp"

namespace torvane::platform {

const ErrorKind kNotATerminal{
    "standard input is not a terminal and there is no controlling terminal"};

namespace {

// Read one byte from `fd`, retrying on EINTR: 1 byte, 0 at the end, -1 on error.
int readByte(int fd, char& c) {
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

// The saved terminal mode, restored by the signal handler if a signal ends the read.
struct termios g_saved_mode;
int g_mode_fd = STDIN_FILENO;
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_old_actions[std::size(kRestoreSignals)];

void restoreAndReraise(int sig) {
  ::tcsetattr(g_mode_fd, TCSANOW, &g_saved_mode);
  for (size_t i = 0; i < std::size(kRestoreSignals); ++i) {
    if (kRestoreSignals[i] == sig) ::sigaction(sig, &g_old_actions[i], nullptr);
  }
  (void)::raise(sig);
}

class EchoOff {
 public:
  Status Begin(int fd) {
    g_mode_fd = fd;
    if (::tcgetattr(fd, &g_saved_mode) != 0) {
      if (errno == ENOTTY || errno == EBADF) return Fail(kNotATerminal);
      return Failf("tcgetattr: {}", ErrnoText(errno));
    }
    struct sigaction sa {};
    sa.sa_handler = restoreAndReraise;
    ::sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kRestoreSignals); ++i) {
      ::sigaction(kRestoreSignals[i], &sa, &g_old_actions[i]);
    }
    installed_ = true;
    struct termios quiet = g_saved_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON | ISIG;
    quiet.c_iflag |= ICRNL;
    if (::tcsetattr(fd, TCSANOW, &quiet) != 0) {
      return Failf("tcsetattr: {}", ErrnoText(errno));
    }
    return Ok();
  }
  ~EchoOff() {
    if (!installed_) return;
    ::tcsetattr(g_mode_fd, TCSANOW, &g_saved_mode);
    for (size_t i = 0; i < std::size(kRestoreSignals); ++i) {
      ::sigaction(kRestoreSignals[i], &g_old_actions[i], nullptr);
    }
  }

 private:
  bool installed_ = false;
};

// The controlling terminal, opened once for the run; -1 when there is none. Never made the
// controlling terminal of a process that has none.
int controllingTerminal() {
  static const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return fd;
}

// The terminal a person answers on: standard input when it is one, else the controlling one.
int answerTerminal() {
  if (::isatty(STDIN_FILENO) == 1) return STDIN_FILENO;
  int tty = controllingTerminal();
  return tty >= 0 && ::isatty(tty) == 1 ? tty : -1;
}

Result<InputLine> readLineFrom(int fd, std::string_view what) {
  InputLine line;
  char c;
  for (;;) {
    int n = readByte(fd, c);
    if (n < 0) return Failf("read {}: {}", what, ErrnoText(errno));
    if (n == 0) return line;
    if (c == '\n') break;
    line.text += c;
  }
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  line.complete = true;
  return line;
}

}  // namespace

bool HasTerminal() { return answerTerminal() >= 0; }

std::FILE* PromptStream(std::FILE* out) {
  if (::isatty(::fileno(out)) == 1 || answerTerminal() < 0) return out;
  int tty = controllingTerminal();
  if (tty < 0) return out;
  static std::FILE* const stream = ::fdopen(::dup(tty), "w");
  return stream != nullptr ? stream : out;
}

Result<InputLine> ReadAnswer() {
  int fd = answerTerminal();
  if (fd < 0) return ReadLine();
  return readLineFrom(fd, "the terminal");
}

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

Result<InputLine> ReadLine() { return readLineFrom(STDIN_FILENO, "standard input"); }

Result<std::string> ReadAllInput() {
  std::string data;
  data.reserve(4096);
  for (;;) {
    if (data.size() == data.capacity()) {
      // Grown by hand, so that the old buffer is wiped before it is freed.
      std::string bigger;
      bigger.reserve(data.capacity() * 2);
      bigger.assign(data);
      Wipe(data);
      data = std::move(bigger);
    }
    size_t used = data.size();
    data.resize(data.capacity());
    ssize_t n = ::read(STDIN_FILENO, data.data() + used, data.size() - used);
    int err = errno;
    data.resize(used + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0) return data;
    if (n < 0 && err != EINTR) {
      Wipe(data);
      return Failf("read standard input: {}", ErrnoText(err));
    }
  }
}

Result<std::string> ReadPassword() {
  int fd = answerTerminal();
  if (fd < 0) return Fail(kNotATerminal);
  EchoOff echo;
  if (auto st = echo.Begin(fd); !st) return Fail(st.error());
  std::string password;
  password.reserve(256);  // no reallocation, which would leave copies behind, for usual lengths
  char c;
  for (;;) {
    int n = readByte(fd, c);
    if (n < 0) return Failf("read password: {}", ErrnoText(errno));
    if (n == 0) {
      if (password.empty()) return Fail("unexpected end of input");
      break;
    }
    if (c == '\n') break;
    if (c == '\r') continue;
    if (c == '\b') {
      if (!password.empty()) password.pop_back();
      continue;
    }
    password += c;
  }
  return password;
}

}  // namespace torvane::platform
