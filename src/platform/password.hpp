// Terminal input: lines from standard input, and passwords and answers read from the user's
// terminal (standard input when it is one, else the controlling terminal, as ssh and gpg do).
#pragma once

#include <cstdio>
#include <string>

#include "core/error.hpp"

namespace torvane::platform {

// "standard input is not a terminal and there is no controlling terminal"
extern const ErrorKind kNotATerminal;

struct InputLine {
  std::string text;       // without the line end
  bool complete = false;  // ended by a line end (not by the end of input)
};

// Reads one line from standard input. Reads byte by byte so that nothing after the line
// end is consumed: later prompts, or a child process, still see it. The end of input
// gives the text read so far with `complete` false; only read errors fail.
Result<InputLine> ReadLine();

// Reads one line from the user's terminal with echo switched off; carriage returns are
// dropped. The terminal is standard input when that is one, else the controlling terminal
// (so a value piped in and a password typed can go together). The terminal's mode is
// restored afterwards, also when the process is interrupted by a signal meanwhile. Fails
// with kNotATerminal when there is no terminal, and at the end of input before anything
// was typed.
Result<std::string> ReadPassword();

// An answer to a question (a confirmation, a choice): one line from the user's terminal as
// ReadPassword finds it, with echo; without any terminal, from standard input, so that
// scripts that pipe their answers keep working.
Result<InputLine> ReadAnswer();

// Where a question should be shown so that the person answering it sees it: `out` when it is
// a terminal or when no one can answer on a terminal; else the controlling terminal (`out`
// is then a pipe or a file the question would only spoil).
std::FILE* PromptStream(std::FILE* out);

// True when a person can be asked: standard input or the controlling terminal is a terminal.
bool HasTerminal();

// Reads standard input up to its end. Buffers left behind while growing are wiped, as the
// input may be a secret.
Result<std::string> ReadAllInput();

bool StdinIsTerminal();

}  // namespace torvane::platform
