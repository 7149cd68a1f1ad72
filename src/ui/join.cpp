/*
 * Joins rendered blocks by splitting them into lines, measuring these in terminal cells and
 * padding with spaces. The lines are views into the caller's blocks, so no text is copied until
 * the output is built. Stacking pads to one common width, side by side placing to the width of
 * each block.
 */
#include "ui/join.hpp"

#include <algorithm>
#include <string_view>

#include "ui/text.hpp"

namespace torvane::ui {

std::string JoinVertical(Position pos, const std::vector<std::string>& blocks) {
  std::vector<std::string_view> lines;
  size_t bytes = 0;
  for (const auto& b : blocks) {
    for (auto l : SplitLineViews(b)) lines.push_back(l);
    bytes += b.size() + 1;
  }
  int widest = 0;
  std::vector<int> widths;
  widths.reserve(lines.size());
  for (auto l : lines) {
    widths.push_back(DisplayWidth(l));
    widest = std::max(widest, widths.back());
  }
  std::string out;
  out.reserve(bytes + lines.size() * static_cast<size_t>(widest));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    int w = widest - widths[i];
    // With 5 spare cells the centre puts 3 on the left and 2 on the right.
    int left = pos == Position::Left ? 0 : pos == Position::Right ? w : w - w / 2;
    out.append(static_cast<size_t>(left), ' ');
    out += lines[i];
    out.append(static_cast<size_t>(w - left), ' ');
  }
  return out;
}

std::string JoinHorizontal(const std::vector<std::string>& blocks) {
  std::vector<std::vector<std::string_view>> split;
  std::vector<int> widths;
  size_t height = 0;
  for (const auto& b : blocks) {
    split.push_back(SplitLineViews(b));
    widths.push_back(BlockWidth(b));
    height = std::max(height, split.back().size());
  }
  std::string out;
  for (size_t row = 0; row < height; ++row) {
    if (row > 0) out += '\n';
    for (size_t k = 0; k < split.size(); ++k) {
      // A block that has run out of lines gives an empty one, padded in full so that the blocks to
      // its right stay in their columns.
      std::string_view line = row < split[k].size() ? split[k][row] : std::string_view();
      out += line;
      int pad = widths[k] - DisplayWidth(line);
      // The last block is not padded, so rows may end at different widths.
      if (k + 1 < split.size() && pad > 0) out.append(static_cast<size_t>(pad), ' ');
    }
  }
  return out;
}

}  // namespace torvane::ui
