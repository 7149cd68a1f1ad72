// Decodes terminal input bytes into key messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/tui/msg.hpp"

namespace torvane::ui::tui {

// The name of a control character (below 0x20, or DEL): "enter", "tab", "esc", "backspace",
// "ctrl+a" ... "ctrl+z", "ctrl+@", "ctrl+\\" and the like.
std::string ControlKeyName(unsigned char c);

class KeyDecoder {
 public:
  // Appends bytes read from the terminal.
  void Feed(std::string_view bytes);
  // Decodes every complete key. A lone trailing ESC (or an unfinished escape sequence) is
  // kept back unless `flush` is set, when it counts as it stands ("esc").
  std::vector<KeyMsg> Take(bool flush);
  bool Pending() const { return !buf_.empty(); }

 private:
  std::string buf_;
};

}  // namespace torvane::ui::tui
