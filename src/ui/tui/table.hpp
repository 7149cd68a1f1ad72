// A table with fixed column widths, a header row and a highlighted row moved by the keyboard.
#pragma once

#include <string>
#include <vector>

#include "ui/fit.hpp"
#include "ui/style.hpp"
#include "ui/tui/msg.hpp"

namespace torvane::ui::tui {

struct Column {
  std::string title;
  int width = 0;
  int rank = 0;  // how the column shrinks in a narrow window (see ColumnFit)
  int keep = kKeepWhole;
};
using Row = std::vector<std::string>;

struct TableStyles {
  Style header;    // each header cell
  Style cell;      // each data cell
  Style selected;  // the whole highlighted row
};
TableStyles DefaultTableStyles();

class Table {
 public:
  // `height` counts the header lines too; rows beyond it scroll.
  Table(std::vector<Column> columns, std::vector<Row> rows, int height, bool focused);

  TableStyles styles = DefaultTableStyles();

  // Keys (when focused): up/k, down/j, pgup/b, pgdown/f/space, u/ctrl+u, d/ctrl+d, home/g,
  // end/G.
  Next<Table> Update(const Msg& msg) const;
  std::string View() const;

  // Shrinks the columns so that the table is at most `width` cells wide, or gives them back
  // their own widths when it has the room (or `width` is 0); cut texts end with "…".
  void FitTo(int width);

  int Cursor() const { return cursor_; }
  void SetCursor(int row);
  void SetHeight(int height) { height_ = height; }
  bool Focused() const { return focused_; }
  void Focus(bool on) { focused_ = on; }

 private:
  int viewHeight() const;
  void moveBy(int delta);
  std::string headerView() const;
  std::string rowView(size_t index) const;

  std::vector<Column> columns_;
  std::vector<int> widths_;  // as fitted
  std::vector<Row> rows_;
  int height_;
  bool focused_;
  int cursor_ = 0;
  int offset_ = 0;  // first row shown
};

}  // namespace torvane::ui::tui
