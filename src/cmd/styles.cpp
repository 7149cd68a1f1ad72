/*
 * Builds each shared style once, on the first call, and returns a reference to that same object
 * afterwards.
 */
#include "cmd/styles.hpp"

namespace torvane::cmd {

const ui::Style& successStyle() {
  static const ui::Style s = ui::Style().Foreground("10").Bold();
  return s;
}

const ui::Style& infoStyle() {
  static const ui::Style s = ui::Style().Foreground("12");
  return s;
}

const ui::Style& noticeStyle() {
  static const ui::Style s = ui::Style().Foreground("11");
  return s;
}

}  // namespace torvane::cmd
