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
  // Columns of a higher rank give up cells first (free-text columns), those of rank 0 last.
  int rank = 0;
  // Texts up to this many cells stay whole until every column of a higher rank is down to its
  // own keep; kKeepWhole keeps them whole as long as any other column can shrink.
  int keep = kKeepWhole;
};

// Widths for the columns of a table whose column i shows a label `label_widths[i]` cells wide
// over the texts rows[*][i], so that they add up to at most `room` cells. While the wanted
// widths fit they are kept. Otherwise columns give up, in turn: blank space their label and
// texts do not use, then cells down to their keep, then cells down to 1; each step takes from
// the highest rank first and within a rank from the widest column. When even that is too wide,
// every column is 1 cell.
std::vector<int> FitColumns(const std::vector<ColumnFit>& columns,
                            const std::vector<int>& label_widths,
                            const std::vector<std::vector<std::string>>& rows, int room);

// `text` cut to at most `width` terminal cells, ending with "…" when something was cut. Wide
// characters count 2, combining marks stay with their base, a UTF-8 sequence is never split,
// and escape sequences are kept (a reset follows a cut styled text).
std::string FitText(std::string_view text, int width);

}  // namespace torvane::ui
