// Placing rendered blocks of text: stacked on each other or side by side.
#pragma once

#include <string>
#include <vector>

namespace torvane::ui {

enum class Position { Left, Center, Right };
// Stacks blocks; every line is padded to the widest line of all blocks, placed by `pos`
// (centre: the extra space is split with the larger half on the left).
std::string JoinVertical(Position pos, const std::vector<std::string>& blocks);
// Places blocks side by side, top-aligned; shorter blocks are padded with blank lines.
std::string JoinHorizontal(const std::vector<std::string>& blocks);

}  // namespace torvane::ui
