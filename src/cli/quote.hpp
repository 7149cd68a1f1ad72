// Quoting of words for shell command lines.
#pragma once

#include <string>
#include <string_view>

namespace torvane::cli {

// True for a non-empty word of letters, digits and "-_./:=@%+,": no shell reads it as anything
// but itself.
bool IsPlainShellWord(std::string_view word);

// `word` as one word of a POSIX shell command line: plain words as they are, others in single
// quotes. Bytes a terminal would act on (controls other than tab and line end, C1 controls,
// invalid UTF-8) are written as "$(printf '\ooo')", so the line is safe to show and `sh -c`
// still rebuilds the exact bytes.
std::string ShellQuote(std::string_view word);

}  // namespace torvane::cli
