/*
 * Feeds hand-built Windows console records to a ConsoleKeyDecoder and compares the key names and
 * window sizes that come out. The helpers build press and release records, and feed flattens the
 * messages of a whole record sequence into strings that a table can list. The decoder carries
 * state from one record to the next, such as half a surrogate pair or the last size seen, so the
 * order of records within a case matters. The last test passes the decoded keys on to a
 * LineEditor, to show that the two agree on key names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/tui/console_keys.hpp"
#include "ui/tui/line_editor.hpp"

namespace torvane::ui::tui {
namespace {

using platform::ConsoleKeyRecord;
using platform::ConsoleRecord;
using platform::ConsoleSizeRecord;

constexpr uint32_t kCtrl = platform::kLeftCtrlPressed;
constexpr uint32_t kAlt = platform::kLeftAltPressed;
constexpr uint32_t kShift = platform::kShiftPressed;
// Windows reports AltGr as right Alt together with left Ctrl. The decoder has to tell this pair
// from a real Ctrl+Alt: with AltGr the unit '@' comes out as plain "@", whereas left Ctrl with
// left Alt gives "alt+ctrl+a".
constexpr uint32_t kAltGr = platform::kRightAltPressed | platform::kLeftCtrlPressed;
constexpr uint32_t kEnhanced = platform::kEnhancedKey;
// A lock state and not a modifier: a numpad 7 recorded with this bit must come out as "7", with no
// prefix.
constexpr uint32_t kNumLock = 0x0020;

// A key press as the console records it: virtual key, scan code, UTF-16 unit, modifiers.
ConsoleKeyRecord down(uint16_t vk, uint16_t scan, char16_t unit, uint32_t state = 0) {
  // The 1 is the repeat count; a test that needs another count changes the field afterwards.
  return ConsoleKeyRecord{true, 1, vk, scan, unit, state};
}
// Releases matter as well: most must give nothing, but the release of Alt carries the character
// composed on the numpad.
ConsoleKeyRecord up(uint16_t vk, uint16_t scan, char16_t unit, uint32_t state = 0) {
  return ConsoleKeyRecord{false, 1, vk, scan, unit, state};
}

// What the records give, keys by name and sizes as "WxH".
std::vector<std::string> feed(ConsoleKeyDecoder& d, const std::vector<ConsoleRecord>& records) {
  // The decoder comes in by reference, so a second call on the same one goes on from the state the
  // first call left.
  std::vector<std::string> out;
  for (const auto& r : records) {
    // One record can give no message, as a modifier key alone does, or several, as a held key
    // does.
    for (const auto& msg : d.Feed(r)) {
      if (const auto* k = AsKey(msg)) out.push_back(k->key);
      if (const auto* s = AsWindowSize(msg)) {
        out.push_back(std::to_string(s->width) + "x" + std::to_string(s->height));
      }
    }
  }
  return out;
}

TEST(ConsoleKeyDecoder, NamesRecordedKeys) {
  struct Case {
    const char* what;
    std::vector<ConsoleRecord> records;
    std::vector<std::string> want;
  };
  // Each row gives a description for the failure message, the records in order of arrival, and the
  // names expected from the whole sequence. Rows with virtual key 0 or unit 0 make the decoder
  // fall back on what is left: scan code 0x47 alone still means "home", and 'E' with Ctrl but no
  // character still means "ctrl+e". Ctrl+H and Backspace share the unit 0x08, so only the virtual
  // key tells them apart.
  const Case cases[] = {
      {"letters, press and release", {down('Q', 0x10, u'q'), up('Q', 0x10, u'q')}, {"q"}},
      {"shifted letter and digit",
       {down('A', 0x1e, u'A', kShift), down('7', 0x08, u'/', kShift)},
       {"A", "/"}},
      {"space", {down(0x20, 0x39, u' ')}, {" "}},
      {"arrows (enhanced keys)",
       {down(0x26, 0x48, 0, kEnhanced), down(0x28, 0x50, 0, kEnhanced),
        down(0x25, 0x4b, 0, kEnhanced), down(0x27, 0x4d, 0, kEnhanced)},
       {"up", "down", "left", "right"}},
      {"home, end, page keys",
       {down(0x24, 0x47, 0, kEnhanced), down(0x23, 0x4f, 0, kEnhanced),
        down(0x21, 0x49, 0, kEnhanced), down(0x22, 0x51, 0, kEnhanced)},
       {"home", "end", "pgup", "pgdown"}},
      {"home and end with virtual key 0 are named by their scan codes",
       {down(0, 0x47, 0, kEnhanced), down(0, 0x4f, 0, kEnhanced)},
       {"home", "end"}},
      // Wine in tmux: ESC [H and ESC [F arrive as VK_HOME and VK_END, but ESC [1~ and ESC [4~
      // as a record with nothing in it.
      {"wine's home and end from a terminal",
       {down(0x24, 0x47, 0), down(0x23, 0x4f, 0), down(0, 0, 0), down(0, 0, 0)},
       {"home", "end"}},
      {"esc without its character, as Wine gives it", {down(0x1b, 0x01, 0)}, {"esc"}},
      {"insert and delete",
       {down(0x2d, 0x52, 0, kEnhanced), down(0x2e, 0x53, 0, kEnhanced)},
       {"insert", "delete"}},
      {"numpad digits with Num Lock are digits", {down(0x67, 0x47, u'7', kNumLock)}, {"7"}},
      {"enter, esc, tab, backspace",
       {down(0x0d, 0x1c, u'\r'), down(0x1b, 0x01, 0x1b), down(0x09, 0x0f, u'\t'),
        down(0x08, 0x0e, 0x08)},
       {"enter", "esc", "tab", "backspace"}},
      {"numpad enter", {down(0x0d, 0x1c, u'\r', kEnhanced)}, {"enter"}},
      {"ctrl+enter is still enter", {down(0x0d, 0x1c, u'\n', kCtrl)}, {"enter"}},
      {"shift+tab", {down(0x09, 0x0f, u'\t', kShift)}, {"shift+tab"}},
      {"ctrl+backspace sends DEL", {down(0x08, 0x0e, 0x7f, kCtrl)}, {"backspace"}},
      {"ctrl letters",
       {down('C', 0x2e, 0x03, kCtrl), down('A', 0x1e, 0x01, kCtrl), down('Z', 0x2c, 0x1a, kCtrl),
        down('U', 0x16, 0x15, platform::kRightCtrlPressed)},
       {"ctrl+c", "ctrl+a", "ctrl+z", "ctrl+u"}},
      {"ctrl+h is not backspace", {down('H', 0x23, 0x08, kCtrl)}, {"ctrl+h"}},
      {"ctrl+w and ctrl+d",
       {down('W', 0x11, 0x17, kCtrl), down('D', 0x20, 0x04, kCtrl)},
       {"ctrl+w", "ctrl+d"}},
      {"ctrl+letter without its character", {down('E', 0x12, 0, kCtrl)}, {"ctrl+e"}},
      {"ctrl+space, as a terminal sends it", {down(0x20, 0x39, 0, kCtrl)}, {"ctrl+@"}},
      {"ctrl+[ is esc", {down(0xdb, 0x1a, 0x1b, kCtrl)}, {"esc"}},
      {"ctrl+\\ and ctrl+]",
       {down(0xdc, 0x2b, 0x1c, kCtrl), down(0xdd, 0x1b, 0x1d, kCtrl)},
       {"ctrl+\\", "ctrl+]"}},
      {"ctrl and shift on arrows",
       {down(0x26, 0x48, 0, kCtrl | kEnhanced), down(0x28, 0x50, 0, kShift | kEnhanced),
        down(0x25, 0x4b, 0, kCtrl | kShift | kEnhanced)},
       {"ctrl+up", "shift+down", "ctrl+shift+left"}},
      {"alt letter and alt+enter",
       {down('X', 0x2d, u'x', kAlt), down(0x0d, 0x1c, u'\r', kAlt)},
       {"alt+x", "alt+enter"}},
      {"alt+ctrl letter", {down('A', 0x1e, 0x01, kCtrl | kAlt)}, {"alt+ctrl+a"}},
      {"AltGr types a plain character", {down('Q', 0x10, u'@', kAltGr)}, {"@"}},
      {"function keys", {down(0x70, 0x3b, 0), down(0x7b, 0x58, 0, kShift)}, {"f1", "shift+f12"}},
      {"non-ASCII in the basic plane", {down(0, 0, u'é'), down(0, 0, u'漢')}, {"é", "漢"}},
      {"a surrogate pair is one key",
       {down(0xe7, 0, 0xd83e), down(0xe7, 0, 0xddab), up(0xe7, 0, 0xddab)},
       {"🦫"}},
      {"a pair split by releases",
       {down(0, 0, 0xd83d), up(0, 0, 0xd83d), down(0, 0, 0xde00), up(0, 0, 0xde00)},
       {"😀"}},
      {"a lone low surrogate is dropped", {down(0, 0, 0xdc00), down('A', 0x1e, u'a')}, {"a"}},
      {"a high surrogate followed by a key is dropped",
       {down(0, 0, 0xd83d), down('B', 0x30, u'b'), down(0, 0, 0xde00)},
       {"b"}},
      {"modifier keys alone give nothing",
       {down(0x10, 0x2a, 0, kShift), down(0x11, 0x1d, 0, kCtrl), down(0x12, 0x38, 0, kAlt),
        down(0x14, 0x3a, 0)},
       {}},
      {"Alt+numpad: the character comes with the release of Alt",
       {down(0x12, 0x38, 0, kAlt), down(0x62, 0x50, 0, kAlt), up(0x62, 0x50, 0, kAlt),
        up(0x12, 0x38, u'é')},
       {"é"}},
      {"releases of other keys are ignored", {up('Q', 0x10, u'q'), up(0x26, 0x48, 0)}, {}},
  };
  for (const auto& c : cases) {
    // A new decoder for each case, so that an unpaired surrogate or a remembered size cannot leak
    // into the next one.
    ConsoleKeyDecoder d;
    EXPECT_EQ(feed(d, c.records), c.want) << c.what;
  }
}

TEST(ConsoleKeyDecoder, RepeatCountRepeatsTheKey) {
  ConsoleKeyDecoder d;
  ConsoleKeyRecord held = down(0x28, 0x50, 0, kEnhanced);
  // One record with a count of 3 stands for three presses and must give "down" three times.
  held.repeat_count = 3;
  ConsoleKeyRecord zero = down('X', 0x2d, u'x');
  // A count of zero still belongs to a key press, so it gives the key once and is not lost.
  zero.repeat_count = 0;
  EXPECT_EQ(feed(d, {held, zero}), (std::vector<std::string>{"down", "down", "down", "x"}));
}

TEST(ConsoleKeyDecoder, SizesOnlyWhenTheyChange) {
  ConsoleKeyDecoder d;
  // A poll that finds the same size as the last event says nothing; a changed one is a resize.
  EXPECT_EQ(
      feed(d, {ConsoleSizeRecord{80, 25}, ConsoleSizeRecord{80, 25}, down('A', 0x1e, u'a'),
               ConsoleSizeRecord{120, 25}, ConsoleSizeRecord{120, 40}, ConsoleSizeRecord{120, 40}}),
      (std::vector<std::string>{"80x25", "a", "120x25", "120x40"}));
  // The same decoder goes on here with 120x40 as its last size. A zero or negative dimension gives
  // no message, although it differs from that size.
  EXPECT_EQ(feed(d, {ConsoleSizeRecord{0, 0}, ConsoleSizeRecord{-1, 30}}),
            std::vector<std::string>{});
}

// The line editor edits a subject from console records as it does from terminal bytes.
TEST(ConsoleKeyDecoder, DrivesTheLineEditor) {
  // The text grows to "bé🦫"; Home and Delete take the b, and "a" makes it "aé🦫". End and Backspace
  // remove the beaver as one character, although it came as two records. After "x" and Left the
  // cursor stands behind "aé", which ctrl+w deletes as a word, so Enter finishes with "x".
  const std::vector<ConsoleRecord> records = {down('B', 0x30, u'b'),
                                              down(0, 0, u'é'),
                                              down(0, 0, 0xd83e),
                                              down(0, 0, 0xddab),
                                              down(0, 0x47, 0, kEnhanced),  // Home without its key
                                              down(0x2e, 0x53, 0, kEnhanced),
                                              down('A', 0x1e, u'a'),  // Delete, then "a"
                                              down(0, 0x4f, 0, kEnhanced),
                                              down(0x08, 0x0e, 0x08),  // End, Backspace
                                              down('X', 0x2d, u'x'),
                                              down(0x25, 0x4b, 0, kEnhanced),
                                              down('W', 0x11, 0x17, kCtrl),
                                              down(0x0d, 0x1c, u'\r')};
  ConsoleKeyDecoder d;
  LineEditor editor;
  // Keeps the result of the latest key, so after the loop it tells what Enter did.
  LineEditor::State state = LineEditor::State::Editing;
  for (const auto& r : records) {
    for (const auto& msg : d.Feed(r)) {
      if (const auto* k = AsKey(msg)) state = editor.Apply(*k);
    }
  }
  // Done shows that Enter arrived under the name the editor expects; the text alone could not show
  // that.
  EXPECT_EQ(state, LineEditor::State::Done);
  EXPECT_EQ(editor.Text(), "x");
}

}  // namespace
}  // namespace torvane::ui::tui
