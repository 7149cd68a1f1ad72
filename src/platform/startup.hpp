// What the process sets up before the command line is read.
#pragma once

namespace torvane::platform {

// Called first by every program's main. POSIX needs nothing. On Windows the arguments are
// re-read as UTF-8 from the wide command line (whatever the code page), the standard streams
// become binary (no CRLF for LF) and the console's code pages UTF-8 with VT output processing;
// `argv` then points at storage that lives until the process ends.
void StartUp(int& argc, char**& argv);

}  // namespace torvane::platform
