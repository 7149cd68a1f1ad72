// Tables that fit the terminal: column widths shrunk to the room there is, and texts cut to
// their column with "…".
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::ui {

inline constexpr std::string_view kEllipsis = "…";
inline constexpr int kKeepWhole = std::numeric_limits<int>::max();

// What a table asks of one column when the terminal is too narrow for it.
struct ColumnFit {
  int width = 0;  // the width when there is room
  // The higher, the sooner the column gives up cells: free text high, names at 0.
  int rank = 0;
  // Its texts are cut no shorter than this (kKeepWhole: not at all) until every column is down
  // to its own keep.
  int keep = kKeepWhole;
};

// Widths for the columns of a table whose column i shows a label `label_widths[i]` cells wide
// over the texts rows[*][i], so that they add up to at most `room` cells. While the wanted
// widths fit they are kept. Otherwise columns give up, in turn: blank space their label and
// texts do not use, then cells down to their keep, then cells down to 1; each step takes from
// the highest rank first and within a rank from the widest column. A label is measured like a
// text, so labels are cut before the texts of their column.
std::vector<int> FitColumns(const std::vector<ColumnFit>& columns,
                            const std::vector<int>& label_widths,
                            const std::vector<std::vector<std::string>>& rows, int room);

// `text` cut to at most `width` terminal cells, ending with "…" when something was cut. Wide
// characters count 2, combining marks stay with their base, a UTF-8 sequence is never split,
// and escape sequences are kept (a reset follows a cut styled text).
std::string FitText(std::string_view text, int width);

}  // namespace torvane::ui
