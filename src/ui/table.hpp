// A printed table framed by rounded box lines: a header row, a separator, one line per row.
// (The interactive table of the full-screen views is tui::Table.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/fit.hpp"
#include "ui/style.hpp"

namespace torvane::ui {

struct TableColumn {
  std::string_view label;
  int width = 0;  // cells between the one-space margins; longer texts push the frame out
  int rank = 0;   // how the column shrinks on a narrow terminal (see ColumnFit)
  int keep = kKeepWhole;
};

struct TableStyle {
  Style border;            // the frame
  Style header;            // each header label
  Style even, odd;         // every cell of the rows, alternating from the first row
  bool fill_rows = false;  // the margins and padding spaces carry the row style too
};

// The table as text, one line end after every line. Each row holds one text per column,
// possibly styled already; widths are counted in terminal cells. With a `max_width` (a
// terminal's columns) the columns shrink until every line fits and labels and texts are cut
// to their column with "…"; without one (0) the table keeps its widths.
std::string RenderTable(const std::vector<TableColumn>& columns,
                        const std::vector<std::vector<std::string>>& rows, const TableStyle& style,
                        int max_width = 0);

// Rows of cells aligned in columns two spaces apart, without a frame (the first row is the
// header); the last column is not padded. With a `room` (a terminal's columns) the columns give
// way as `fits` says (their widths are measured here) until a line fits, and cut texts end with
// "…"; without one (0) every text stays whole, as scripts reading a pipe expect.
std::string RenderAligned(std::vector<std::vector<std::string>> rows, std::vector<ColumnFit> fits,
                          int room = 0);

}  // namespace torvane::ui
