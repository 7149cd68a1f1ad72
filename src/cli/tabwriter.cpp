#include "cli/tabwriter.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace torvane::cli {

namespace {

struct Line {
  std::vector<std::string_view> cells;  // the last cell is the unterminated rest
  char end = 0;                         // '\n', '\f' or 0 for a final partial line
};

std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  Line line;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\t' || c == '\v' || c == '\n' || c == '\f') {
      line.cells.push_back(text.substr(start, i - start));
      start = i + 1;
      if (c == '\n' || c == '\f') {
        line.end = c;
        lines.push_back(std::move(line));
        line = Line{};
      }
    }
  }
  if (start < text.size() || !line.cells.empty()) {
    line.cells.push_back(text.substr(start));
    lines.push_back(std::move(line));
  }
  return lines;
}

class Formatter {
 public:
  Formatter(const std::vector<Line>& lines, int padding) : lines_(lines), padding_(padding) {}

  std::string Run() {
    // '\f' forces a section break: format each section on its own.
    size_t begin = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].end == '\f') {
        format(begin, i + 1);
        begin = i + 1;
      }
    }
    format(begin, lines_.size());
    return std::move(out_);
  }

 private:
  // Lays out lines [line0, line1) given the widths of the columns to the left.
  void format(size_t line0, size_t line1) {
    size_t column = widths_.size();
    for (size_t i = line0; i < line1; ++i) {
      if (column + 1 >= lines_[i].cells.size()) continue;
      // A column block starts here: print what precedes it, then measure it.
      writeLines(line0, i);
      line0 = i;
      size_t width = 0;
      for (; i < line1 && column + 1 < lines_[i].cells.size(); ++i) {
        width = std::max(width, utf8::Count(lines_[i].cells[column]) + padding_);
      }
      widths_.push_back(width);
      format(line0, i);
      widths_.pop_back();
      // Line i (if any) has no cell in this column, so the loop may step past it.
      line0 = i;
    }
    writeLines(line0, line1);
  }

  void writeLines(size_t line0, size_t line1) {
    for (size_t i = line0; i < line1; ++i) {
      const Line& line = lines_[i];
      for (size_t j = 0; j < line.cells.size(); ++j) {
        out_.append(line.cells[j]);
        if (j < widths_.size()) {
          size_t w = utf8::Count(line.cells[j]);
          if (widths_[j] > w) out_.append(widths_[j] - w, ' ');
        }
      }
      if (line.end != 0) out_ += '\n';
    }
  }

  const std::vector<Line>& lines_;
  size_t padding_;
  std::vector<size_t> widths_;
  std::string out_;
};

}  // namespace

std::string TabWriter::Flush() {
  auto lines = splitLines(buffer_);
  std::string out = Formatter(lines, padding_).Run();
  buffer_.clear();
  return out;
}

}  // namespace torvane::cli
