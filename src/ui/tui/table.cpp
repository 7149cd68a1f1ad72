/*
 * Draws a scrolling table and moves its highlighted row by keyboard. Key presses become cursor
 * moves on a copy of the table, and they all end in SetCursor, which keeps the cursor on a row and
 * scrolls the window of visible rows after it. Header and rows share the fitted widths, so they
 * stay aligned.
 */
#include "ui/tui/table.hpp"

#include <algorithm>

#include "ui/join.hpp"
#include "ui/text.hpp"

namespace torvane::ui::tui {

namespace {

bool anyOf(const std::string& key, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), key) != names.end();
}
}  // namespace

TableStyles DefaultTableStyles() {
  TableStyles s;
  s.header = Style().Bold().Padding(0, 1);
  s.cell = Style().Padding(0, 1);
  s.selected = Style().Bold().Foreground("212");
  return s;
}

Table::Table(std::vector<Column> columns, std::vector<Row> rows, int height, bool focused)
    : columns_(std::move(columns)), rows_(std::move(rows)), height_(height), focused_(focused) {
  for (const auto& c : columns_) widths_.push_back(c.width);
}

// Padding and borders come off the width before fitting: with a frame of 2 cells per column, three
// columns in 80 cells share 74.
void Table::FitTo(int width) {
  if (width <= 0) {
    for (size_t c = 0; c < columns_.size(); ++c) widths_[c] = columns_[c].width;
    return;
  }
  std::vector<ColumnFit> fits;
  std::vector<int> title_widths;
  int frame = 0;
  for (const auto& c : columns_) {
    fits.push_back({c.width, c.rank, c.keep});
    title_widths.push_back(DisplayWidth(c.title));
    frame += std::max(styles.header.HorizontalFrame(), styles.cell.HorizontalFrame());
  }
  widths_ = FitColumns(fits, title_widths, rows_, width - frame);
}

// The header is rendered and its lines counted, so a style that makes it taller leaves fewer rows;
// at least one row remains.
int Table::viewHeight() const {
  int header = static_cast<int>(SplitLines(headerView()).size());
  return std::max(1, height_ - header);
}

// Scrolls just far enough to show the cursor: with 10 rows, room for 5 and offset 0, moving to row
// 7 sets the offset to 3, showing rows 3 to 7. An empty table keeps the cursor at 0.
void Table::SetCursor(int row) {
  int n = static_cast<int>(rows_.size());
  cursor_ = std::clamp(row, 0, std::max(0, n - 1));
  int h = viewHeight();
  if (cursor_ < offset_) offset_ = cursor_;
  if (cursor_ >= offset_ + h) offset_ = cursor_ - h + 1;
}

void Table::moveBy(int delta) { SetCursor(cursor_ + delta); }

Next<Table> Table::Update(const Msg& msg) const {
  const KeyMsg* key = AsKey(msg);
  if (!focused_ || key == nullptr) return {*this, nullptr};
  Table next = *this;
  const std::string& k = key->key;
  int h = viewHeight();
  if (anyOf(k, {"up", "k"})) {
    next.moveBy(-1);
  } else if (anyOf(k, {"down", "j"})) {
    next.moveBy(1);
  } else if (anyOf(k, {"pgup", "b"})) {
    next.moveBy(-h);
  } else if (anyOf(k, {"pgdown", "f", " "})) {
    next.moveBy(h);
  } else if (anyOf(k, {"u", "ctrl+u"})) {
    // Half of a one-row view is 0, so the step is raised to 1 to keep the key working.
    next.moveBy(-std::max(1, h / 2));
  } else if (anyOf(k, {"d", "ctrl+d"})) {
    next.moveBy(std::max(1, h / 2));
  } else if (anyOf(k, {"home", "g"})) {
    next.SetCursor(0);
  } else if (anyOf(k, {"end", "G"})) {
    next.SetCursor(static_cast<int>(rows_.size()) - 1);
  }
  return {next, nullptr};
}

std::string Table::headerView() const {
  std::vector<std::string> cells;
  for (size_t c = 0; c < columns_.size(); ++c) {
    int w = widths_[c];
    cells.push_back(styles.header.Render(Style().Width(w).Render(FitText(columns_[c].title, w))));
  }
  return JoinHorizontal(cells);
}

std::string Table::rowView(size_t index) const {
  std::string line;
  const Row& row = rows_[index];
  for (size_t c = 0; c < columns_.size(); ++c) {
    // A row shorter than the column list gets blank cells; values beyond the last column aren't
    // drawn.
    const std::string& value = c < row.size() ? row[c] : std::string();
    int w = widths_[c];
    line += styles.cell.Render(Style().Width(w).Render(FitText(value, w)));
  }
  if (static_cast<int>(index) == cursor_) return styles.selected.Render(line);
  return line;
}

std::string Table::View() const {
  std::string out = headerView();
  int h = viewHeight();
  size_t end = std::min(rows_.size(), static_cast<size_t>(offset_ + h));
  for (size_t i = static_cast<size_t>(offset_); i < end; ++i) {
    out += '\n';
    out += rowView(i);
  }
  return out;
}

}  // namespace torvane::ui::tui
