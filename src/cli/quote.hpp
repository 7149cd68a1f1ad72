// Quoting of texts for messages, in the double-quoted form with backslash escapes.
#pragma once

#include <string>
#include <string_view>

namespace torvane::cli {

// `s` in double quotes; quotes, backslashes, control bytes and invalid UTF-8 are escaped
// ("a\"b" -> "\"a\\\"b\""). Valid non-ASCII UTF-8 is kept as it is.
std::string Quote(std::string_view s);

// True for a non-empty word of letters, digits and "-_./:=@%+,": no shell reads it as anything
// but itself.
bool IsPlainShellWord(std::string_view word);

// `word` as one word of a POSIX shell command line: plain words as they are, others in single
// quotes. Bytes a terminal would act on (controls other than tab and line end, C1 controls,
// invalid UTF-8) are written as "$(printf '\ooo')", so the line is safe to show and `sh -c`
// still rebuilds the exact bytes.
std::string ShellQuote(std::string_view word);

// Number of UTF-8 code points in `s` (invalid bytes count one each).
size_t RuneCount(std::string_view s);

}  // namespace torvane::cli
