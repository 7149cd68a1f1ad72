// Styles of the command layer: success marks, progress lines and notices.
#pragma once

#include "ui/style.hpp"

namespace torvane::cmd {

const ui::Style& successStyle();  // the "✓" in front of success lines
const ui::Style& infoStyle();     // progress and information lines
const ui::Style& noticeStyle();   // notices such as an empty list

}  // namespace torvane::cmd
