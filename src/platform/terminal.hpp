// Terminal modes for full-screen views: raw input, window size, restore on every exit path.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/console_record.hpp"

namespace torvane::platform {

// The standard streams, named without the system's descriptors or handles.
enum class StdStream { In, Out, Err };
inline constexpr StdStream kStdin = StdStream::In;
inline constexpr StdStream kStdout = StdStream::Out;
inline constexpr StdStream kStderr = StdStream::Err;

bool IsTerminal(StdStream stream);
// The same for a C stream (stdout, or a file or pipe a caller gave).
bool IsTerminalStream(std::FILE* stream);

struct WindowSize {
  int width = 0;
  int height = 0;
};

// Puts the terminal on `in` into raw mode (no echo, no line editing, no signal keys)
// and remembers how to undo it. The saved state, plus `restore_sequence` written to
// `out`, is restored by Restore(), by the destructor, and by a handler for the
// signals that end the process (the signal is then re-raised with its default action).
// Only one raw session can be open at a time.
class RawTerminal {
 public:
  static Result<std::unique_ptr<RawTerminal>> Open(StdStream in, StdStream out,
                                                   std::string_view restore_sequence);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  void Restore();
  // Forgets window size changes noticed so far.
  void DrainResize();

  // What Wait found ready; neither when the time ran out.
  struct Ready {
    bool input = false;   // readable, at its end, or failed: a read tells which
    bool resize = false;  // the window size changed
  };
  // Waits up to `timeout_ms` (-1: no limit) for input or a resize; interrupted waits resume.
  Result<Ready> Wait(int timeout_ms);

  // Whether input comes as console records (the Windows console, where reading bytes loses
  // the arrow keys) rather than as bytes for ReadSome.
  bool GivesRecords() const;
  // The records waiting, at least one (blocking until one comes); a buffer-size event gives
  // the window's size. None where input is bytes.
  Result<std::vector<ConsoleRecord>> ReadRecords();

  StdStream in() const { return in_; }
  StdStream out() const { return out_; }

 private:
  RawTerminal(StdStream in, StdStream out) : in_(in), out_(out) {}
  StdStream in_;
  StdStream out_;
  bool open_ = false;
};

// Size of the terminal on `stream`; an error when it is not a terminal.
Result<WindowSize> GetWindowSize(StdStream stream);
// The same for the terminal a C stream writes to.
Result<WindowSize> GetStreamWindowSize(std::FILE* stream);

// Writes all of `data`, retrying interrupted and short writes.
Status WriteAll(StdStream stream, std::string_view data);

// Reads what is available, up to `size` bytes, retrying on EINTR; 0 at end of input.
Result<size_t> ReadSome(StdStream stream, char* buf, size_t size);

}  // namespace torvane::platform
