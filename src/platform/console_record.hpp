// Console input records as the Windows console gives them, in portable types, so that their
// translation into keys can be tested anywhere.
#pragma once

#include <cstdint>
#include <variant>

namespace torvane::platform {

// The fields of a key event record.
struct ConsoleKeyRecord {
  bool key_down = true;
  uint16_t repeat_count = 1;
  uint16_t virtual_key = 0;
  uint16_t scan_code = 0;
  char16_t unit = 0;  // one UTF-16 code unit; a character beyond U+FFFF comes as two records
  uint32_t control_state = 0;
};

// The console window's visible size in cells: read on a buffer-size event, and by polling,
// since a resized window does not always send one.
struct ConsoleSizeRecord {
  int width = 0;
  int height = 0;
};

using ConsoleRecord = std::variant<ConsoleKeyRecord, ConsoleSizeRecord>;

// Bits of ConsoleKeyRecord::control_state.
inline constexpr uint32_t kRightAltPressed = 0x0001;
inline constexpr uint32_t kLeftAltPressed = 0x0002;
inline constexpr uint32_t kRightCtrlPressed = 0x0004;
inline constexpr uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr uint32_t kShiftPressed = 0x0010;
inline constexpr uint32_t kEnhancedKey = 0x0100;

}  // namespace torvane::platform
