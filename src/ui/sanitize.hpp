// Outside text made safe to show on a terminal: control characters become visible escapes.
// Quoting texts for messages.
#pragma once

#include <string>
#include <string_view>

namespace torvane::ui {

// What tab and line end inside the text are.
enum class Layout {
  Escape,  // a value shown in a cell or on one line: tab and line end are shown as \t and \n
  Keep,    // a block of text whose tabs and line ends lay it out (messages, help texts)
};

// `text` with everything a terminal would act on instead of showing replaced by a visible
// escape: C0 controls and DEL as \xNN (ESC as \x1b, BEL as \x07; CR as \r), C1 controls
// (U+0080..U+009F, which terminals take as ESC sequences too) as \u0080..\u009f, and bytes
// that are not valid UTF-8 as \xNN. Printable text, valid UTF-8 included, is kept as it is.
// Apply it to text from outside (files, packages, servers) before styling it and before
// measuring its display width; the result is plain printable text, so applying it again
// changes nothing.
std::string SanitizeForTerminal(std::string_view text, Layout layout = Layout::Escape);

// `s` in double quotes with backslash escapes: \a \b \f \n \r \t \v \\ \", other ASCII
// controls and invalid bytes as \xNN, non-printable code points as \uNNNN or \UNNNNNNNN;
// printable text, valid non-ASCII UTF-8 included, is kept as it is ("a\"b" -> "\"a\\\"b\"").
std::string Quote(std::string_view s);

}  // namespace torvane::ui
