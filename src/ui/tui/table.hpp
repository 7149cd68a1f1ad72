// A table with fixed column widths, a header row and a highlighted row moved by the keyboard.
#pragma once

#include <string>
#include <vector>

#include "ui/style.hpp"
#include "ui/tui/msg.hpp"

namespace torvane::ui::tui {

struct Column {
  std::string title;
  int width = 0;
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
  std::vector<Row> rows_;
  int height_;
  bool focused_;
  int cursor_ = 0;
  int offset_ = 0;  // first row shown
};

}  // namespace torvane::ui::tui
