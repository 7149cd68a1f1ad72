// Turns Windows console input records into the messages the terminal runtime and the line
// editor consume, named as KeyDecoder names what a POSIX terminal sends.
#pragma once

#include <optional>
#include <vector>

#include "platform/console_record.hpp"
#include "ui/tui/msg.hpp"

namespace torvane::ui::tui {

class ConsoleKeyDecoder {
 public:
  // The messages one record gives: none for key releases, modifier keys and keys without a
  // name; a key once per repeat; a size only when it differs from the last one seen, so that
  // the size can be polled. A character beyond U+FFFF arrives as two records and gives one key.
  std::vector<Msg> Feed(const platform::ConsoleRecord& record);

 private:
  std::vector<Msg> key(const platform::ConsoleKeyRecord& rec);

  char16_t high_surrogate_ = 0;
  std::optional<WindowSizeMsg> size_;
};

}  // namespace torvane::ui::tui
