// Terminal input: lines from standard input, and passwords read with echo off.
#pragma once

#include <string>

#include "core/error.hpp"

namespace torvane::platform {

extern const ErrorKind kNotATerminal;  // "standard input is not a terminal"

struct InputLine {
  std::string text;       // without the line end
  bool complete = false;  // ended by a line end (not by the end of input)
};

// Reads one line from standard input. Reads byte by byte so that nothing after the line
// end is consumed: later prompts, or a child process, still see it. The end of input
// gives the text read so far with `complete` false; only read errors fail.
Result<InputLine> ReadLine();

// Reads one line from the terminal on standard input with echo switched off; carriage
// returns are dropped. The terminal's mode is restored afterwards, also when the process
// is interrupted by a signal meanwhile. Fails when standard input is not a terminal,
// and at the end of input before anything was typed.
Result<std::string> ReadPassword();

// Reads standard input up to its end. Buffers left behind while growing are wiped, as the
// input may be a secret.
Result<std::string> ReadAllInput();

bool StdinIsTerminal();

}  // namespace torvane::platform
