// Terminal modes for full-screen views: raw input, window size, restore on every exit path.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "core/error.hpp"

namespace torvane::platform {

// The standard streams' descriptors, without pulling the system headers into callers.
inline constexpr int kStdinFd = 0;
inline constexpr int kStdoutFd = 1;
inline constexpr int kStderrFd = 2;

bool IsTerminal(int fd);
// The same for a C stream (stdout, or a file or pipe a caller gave).
bool IsTerminalStream(std::FILE* stream);

struct WindowSize {
  int width = 0;
  int height = 0;
};

// Puts the terminal on `in_fd` into raw mode (no echo, no line editing, no signal keys)
// and remembers how to undo it. The saved state, plus `restore_sequence` written to
// `out_fd`, is restored by Restore(), by the destructor, and by a handler for the
// signals that end the process (the signal is then re-raised with its default action).
// Only one raw session can be open at a time.
class RawTerminal {
 public:
  static Result<std::unique_ptr<RawTerminal>> Open(int in_fd, int out_fd,
                                                   std::string_view restore_sequence);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  void Restore();
  // A file descriptor that becomes readable when the window size changed (SIGWINCH).
  int ResizeFd() const;
  // Empties the resize notification pipe.
  void DrainResize();

  // What Wait found ready; neither when the time ran out.
  struct Ready {
    bool input = false;   // readable, at its end, or failed: a read tells which
    bool resize = false;  // the window size changed
  };
  // Waits up to `timeout_ms` (-1: no limit) for input or a resize; interrupted waits resume.
  Result<Ready> Wait(int timeout_ms);

  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }

 private:
  RawTerminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
  int in_fd_;
  int out_fd_;
  bool open_ = false;
};

// Size of the terminal on `fd`; an error when it is not a terminal.
Result<WindowSize> GetWindowSize(int fd);
// The same for the terminal a C stream writes to.
Result<WindowSize> GetStreamWindowSize(std::FILE* stream);

// Writes all of `data`, retrying on EINTR and short writes.
Status WriteAll(int fd, std::string_view data);

// Reads what is available, up to `size` bytes, retrying on EINTR; 0 at end of input.
Result<size_t> ReadSome(int fd, char* buf, size_t size);

}  // namespace torvane::platform
