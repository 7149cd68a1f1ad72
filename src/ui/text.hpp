// Terminal text as cells: display widths, escape sequences, and cutting a text to a width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::ui {

// Terminal cells taken by `text`: escape sequences count 0, wide characters (most emoji,
// CJK) 2, combining marks and variation selectors 0, everything else 1.
int DisplayWidth(std::string_view text);
// Widest line of a multi-line text.
int BlockWidth(std::string_view text);
// Removes CSI and OSC escape sequences.
std::string StripAnsi(std::string_view text);
// Cuts `text` to at most `width` cells, ending with `tail` when something was cut.
// Escape sequences are dropped from a cut text.
std::string TruncateWidth(std::string_view text, int width, std::string_view tail);
// Cuts a styled line to at most `width` cells, keeping its escape sequences; when something was
// cut it ends with `tail` (counted in the width) and, if the line carried any sequence, a reset.
std::string CutToWidth(std::string_view line, int width, std::string_view tail = {});
// Splits at "\n" (a trailing "\n" yields a last empty line).
std::vector<std::string> SplitLines(std::string_view text);
// The same lines as views into `text`.
std::vector<std::string_view> SplitLineViews(std::string_view text);

}  // namespace torvane::ui
