// Tab-aligning writer: tab-terminated cells become space-padded columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::cli {

// Collects text and aligns it on Flush, like the classic elastic-tabstop writer with
// minimum width 0, padding `padding` and ' ' as pad character:
//  - a cell is text terminated by '\t' (or '\v'); the text after the last tab of a line is
//    not part of any column and is never padded;
//  - a column block is a run of consecutive lines that all have a cell in that column; its
//    width is the widest cell (in code points) plus the padding;
//  - '\f' ends a line like '\n' and also ends every column block.
//
//   TabWriter tw(3);
//   tw.Write("NAME\tCOMMAND\n");
//   tw.Write("jq-pretty\tjq -C .\n");
//   std::string out = tw.Flush();
class TabWriter {
 public:
  explicit TabWriter(int padding = 3) : padding_(padding) {}

  void Write(std::string_view text) { buffer_.append(text); }
  // Formats everything written so far and empties the writer. A last line without a
  // line end is returned without one.
  std::string Flush();

 private:
  int padding_;
  std::string buffer_;
};

}  // namespace torvane::cli
