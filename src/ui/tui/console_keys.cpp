#include "ui/tui/console_keys.hpp"

#include <string>

#include "core/utf8.hpp"
#include "ui/tui/keys.hpp"

namespace torvane::ui::tui {

namespace {

using platform::ConsoleKeyRecord;

// Virtual-key codes of the keys with names.
constexpr uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0d, kVkMenu = 0x12,
                   kVkEscape = 0x1b, kVkF1 = 0x70, kVkF12 = 0x7b;

struct NamedKey {
  uint16_t virtual_key;
  uint16_t scan_code;  // what identifies the key when the virtual key is missing
  const char* name;
};
constexpr NamedKey kNavigation[] = {
    {0x21, 0x49, "pgup"},   {0x22, 0x51, "pgdown"}, {0x23, 0x4f, "end"},   {0x24, 0x47, "home"},
    {0x25, 0x4b, "left"},   {0x26, 0x48, "up"},     {0x27, 0x4d, "right"}, {0x28, 0x50, "down"},
    {0x2d, 0x52, "insert"}, {0x2e, 0x53, "delete"},
};

bool ctrlHeld(uint32_t state) {
  return (state & (platform::kLeftCtrlPressed | platform::kRightCtrlPressed)) != 0;
}
bool altHeld(uint32_t state) {
  return (state & (platform::kLeftAltPressed | platform::kRightAltPressed)) != 0;
}

// "ctrl+", "alt+", "shift+" in the order KeyDecoder writes them.
std::string modifierPrefix(uint32_t state) {
  std::string prefix;
  if (ctrlHeld(state)) prefix += "ctrl+";
  if (altHeld(state)) prefix += "alt+";
  if (state & platform::kShiftPressed) prefix += "shift+";
  return prefix;
}

// Arrows, Home/End, Page keys, Insert/Delete and F1–F12. Some consoles (Wine among them) give
// Home and End with virtual key 0, so the scan code names the key then.
std::string navigationName(const ConsoleKeyRecord& rec) {
  for (const auto& k : kNavigation) {
    bool match = rec.virtual_key != 0 ? rec.virtual_key == k.virtual_key
                                      : rec.unit == 0 && rec.scan_code == k.scan_code;
    if (match) return modifierPrefix(rec.control_state) + k.name;
  }
  if (rec.virtual_key >= kVkF1 && rec.virtual_key <= kVkF12) {
    return modifierPrefix(rec.control_state) + "f" + std::to_string(rec.virtual_key - kVkF1 + 1);
  }
  return "";
}

// Enter, Esc, Tab and Backspace, which a terminal sends without Ctrl or Shift (except Shift-Tab);
// Alt shows as it does after an ESC prefix.
std::string editingName(const ConsoleKeyRecord& rec) {
  const char* base = nullptr;
  switch (rec.virtual_key) {
    case kVkReturn:
      base = "enter";
      break;
    case kVkEscape:
      base = "esc";
      break;
    case kVkBack:
      base = "backspace";
      break;
    case kVkTab:
      if (rec.control_state & platform::kShiftPressed) return "shift+tab";
      base = "tab";
      break;
    default:
      return "";
  }
  bool alt = altHeld(rec.control_state) && !ctrlHeld(rec.control_state);
  return (alt ? "alt+" : "") + std::string(base);
}

bool isHighSurrogate(char16_t u) { return u >= 0xd800 && u <= 0xdbff; }
bool isLowSurrogate(char16_t u) { return u >= 0xdc00 && u <= 0xdfff; }

// A typed character. Ctrl together with Alt is AltGr, which types plain characters ("@" on a
// German keyboard); Alt alone shows as it does after an ESC prefix.
std::string characterName(char32_t cp, uint32_t state) {
  if (cp < 0x20 || cp == 0x7f) {
    std::string name = ControlKeyName(static_cast<unsigned char>(cp));
    return altHeld(state) && cp != 0x1b ? "alt+" + name : name;
  }
  bool alt = altHeld(state) && !ctrlHeld(state);
  std::string name = alt ? "alt+" : "";
  utf8::Append(name, cp);
  return name;
}

}  // namespace

std::vector<Msg> ConsoleKeyDecoder::Feed(const platform::ConsoleRecord& record) {
  if (const auto* size = std::get_if<platform::ConsoleSizeRecord>(&record)) {
    if (size->width <= 0 || size->height <= 0) return {};
    WindowSizeMsg msg{size->width, size->height};
    if (size_ && size_->width == msg.width && size_->height == msg.height) return {};
    size_ = msg;
    return {msg};
  }
  return key(std::get<ConsoleKeyRecord>(record));
}

std::vector<Msg> ConsoleKeyDecoder::key(const ConsoleKeyRecord& rec) {
  // A character typed as Alt plus numpad digits arrives with the release of Alt.
  bool composed = !rec.key_down && rec.virtual_key == kVkMenu && rec.unit != 0;
  if (!rec.key_down && !composed) return {};

  std::string name = editingName(rec);
  if (name.empty()) name = navigationName(rec);
  if (name.empty() && rec.unit != 0) {
    char32_t cp = rec.unit;
    if (isHighSurrogate(rec.unit)) {
      high_surrogate_ = rec.unit;
      return {};
    }
    if (isLowSurrogate(rec.unit)) {
      if (high_surrogate_ == 0) return {};  // half a pair: nothing to type
      cp = 0x10000 + ((char32_t{high_surrogate_} - 0xd800) << 10) + (rec.unit - 0xdc00);
    }
    name = characterName(cp, composed ? 0 : rec.control_state);
  } else if (name.empty() && ctrlHeld(rec.control_state) && rec.virtual_key >= 'A' &&
             rec.virtual_key <= 'Z') {
    // Some layouts give Ctrl+letter without its control character.
    name = std::string("ctrl+") + static_cast<char>(rec.virtual_key - 'A' + 'a');
  } else if (name.empty() && ctrlHeld(rec.control_state) && rec.virtual_key == ' ') {
    name = "ctrl+@";  // the NUL a terminal sends for it
  }
  high_surrogate_ = 0;
  if (name.empty()) return {};
  std::vector<Msg> out;
  int count = rec.repeat_count == 0 ? 1 : rec.repeat_count;
  for (int i = 0; i < count; ++i) out.emplace_back(KeyMsg{name});
  return out;
}

}  // namespace torvane::ui::tui
