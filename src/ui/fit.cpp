/*
 * Shrinks the columns of a table until they fit the room, one cell at a time. Widths that already
 * fit are returned before any text is measured. Otherwise each column gets three floors, none
 * higher than the one before, and the passes go floor by floor and within a floor rank by rank,
 * all counting down the same number of cells still to be saved.
 */
#include "ui/fit.hpp"

#include <algorithm>
#include <set>

#include "ui/text.hpp"

namespace torvane::ui {

namespace {

// One column as measured: its rank and the floors of the three shrinking steps.
struct Measured {
  int rank = 0;
  std::vector<int> floors;  // loosest first
};

std::vector<Measured> measure(const std::vector<ColumnFit>& columns,
                              const std::vector<int>& label_widths,
                              const std::vector<std::vector<std::string>>& rows) {
  std::vector<Measured> out;
  for (size_t i = 0; i < columns.size(); ++i) {
    int widest_text = 0;
    for (const auto& row : rows) {
      if (i < row.size()) widest_text = std::max(widest_text, DisplayWidth(row[i]));
    }
    int label = i < label_widths.size() ? label_widths[i] : 0;
    int used = std::max(label, widest_text);
    int keep = std::min(widest_text, columns[i].keep);
    // With a label of 10 cells, texts of at most 4 and keep at kKeepWhole, the floors are 10, 4
    // and 1.
    out.push_back({columns[i].rank, {std::max(1, used), std::max(1, keep), 1}});
  }
  return out;
}

// Takes one cell at a time from the widest column of `rank` still above `floor_step`'s floor.
void shrinkRank(std::vector<Measured>& cols, std::vector<int>& widths, int rank, size_t floor_step,
                int& over) {
  while (over > 0) {
    int pick = -1;
    for (size_t i = 0; i < cols.size(); ++i) {
      if (cols[i].rank != rank || widths[i] <= cols[i].floors[floor_step]) continue;
      // A tie goes to the leftmost column: widths 10 and 8 with 3 cells over end as 7 and 8,
      // floors permitting.
      if (pick < 0 || widths[i] > widths[static_cast<size_t>(pick)]) pick = static_cast<int>(i);
    }
    if (pick < 0) return;
    --widths[static_cast<size_t>(pick)];
    --over;
  }
}

}  // namespace

std::vector<int> FitColumns(const std::vector<ColumnFit>& columns,
                            const std::vector<int>& label_widths,
                            const std::vector<std::vector<std::string>>& rows, int room) {
  std::vector<int> widths;
  int total = 0;
  for (const auto& c : columns) {
    widths.push_back(std::max(0, c.width));
    total += widths.back();
  }
  int over = total - std::max(0, room);
  if (over <= 0) return widths;
  std::vector<Measured> cols = measure(columns, label_widths, rows);
  // Sorted downwards and free of duplicates, so the highest rank is drained first.
  std::set<int, std::greater<>> ranks;
  for (const auto& c : cols) ranks.insert(c.rank);
  // Shrinking stops at 1 cell, so a very small room can still be exceeded.
  for (size_t step = 0; step < 3 && over > 0; ++step) {
    for (int rank : ranks) shrinkRank(cols, widths, rank, step, over);
  }
  return widths;
}

std::string FitText(std::string_view text, int width) { return CutToWidth(text, width, kEllipsis); }

}  // namespace torvane::ui
