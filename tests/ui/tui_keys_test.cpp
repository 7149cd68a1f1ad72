/*
 * Checks both directions of terminal traffic: KeyDecoder turns input bytes into key names, and
 * Renderer turns frames into output bytes. Both keep state between calls, so the order of calls in
 * a test matters. The decoder holds an unfinished sequence until more bytes or a flush arrive, and
 * the renderer compares a frame with the one before it and sends just the changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/tui/keys.hpp"
#include "ui/tui/renderer.hpp"

namespace torvane::ui::tui {
namespace {

// Flushing by default makes a lone escape byte come out as "esc" instead of being held back.
std::vector<std::string> decode(std::string_view bytes, bool flush = true) {
  KeyDecoder d;
  d.Feed(bytes);
  std::vector<std::string> names;
  for (auto& k : d.Take(flush)) names.push_back(k.key);
  return names;
}

TEST(KeyDecoder, NamesKeys) {
  struct Case {
    std::string bytes;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"q", {"q"}},
      {"/jq", {"/", "j", "q"}},
      {"\r", {"enter"}},
      {"\x1b", {"esc"}},
      {"\x03", {"ctrl+c"}},
      {"\x01\x1a", {"ctrl+a", "ctrl+z"}},
      {"\t", {"tab"}},
      {"\x7f", {"backspace"}},
      {" ", {" "}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
      {"\x1bOA\x1bOB", {"up", "down"}},
      {"\x1b[5~\x1b[6~\x1b[H\x1b[F", {"pgup", "pgdown", "home", "end"}},
      {"\x1b[1~\x1b[4~\x1b[3~", {"home", "end", "delete"}},
      {"\x1b[Z", {"shift+tab"}},
      {"\x1b[1;5A\x1b[1;2B", {"ctrl+up", "shift+down"}},
      {"\x1bx", {"alt+x"}},
      {"\x1b\x1b", {"esc", "esc"}},
      {"é漢🦫", {"é", "漢", "🦫"}},
      {"\x1b[200~", {}},  // unknown sequences are dropped whole
      {"\x1b[99zq", {"q"}},
      {"\x80q", {"q"}},  // stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.want) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, HoldsBackUnfinishedInputUntilFlushed) {
  KeyDecoder d;
  // The escape byte may start a longer sequence, so "a" alone is given out for now.
  d.Feed("a\x1b");
  auto first = d.Take(false);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].key, "a");
  EXPECT_TRUE(d.Pending());
  d.Feed("[A");
  auto second = d.Take(false);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].key, "up");
  EXPECT_FALSE(d.Pending());

  d.Feed("\xc3");  // first half of "é"
  EXPECT_TRUE(d.Take(false).empty());
  d.Feed("\xa9");
  auto third = d.Take(false);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].key, "é");

  d.Feed("\x1b");
  EXPECT_TRUE(d.Take(false).empty());
  // With no further bytes, flushing settles that the escape byte was a key of its own.
  auto flushed = d.Take(true);
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].key, "esc");
}

TEST(Renderer, AltScreenRedrawsOnlyChangedLines) {
  Renderer r(true);
  r.Resize(20, 5);
  EXPECT_EQ(r.Start(), "\x1b[?1049h\x1b[2J\x1b[H\x1b[?25l");
  EXPECT_EQ(r.Frame("one\ntwo\nthree"),
            "\x1b[2J\x1b[1;1Hone\x1b[K\x1b[2;1Htwo\x1b[K\x1b[3;1Hthree\x1b[K");
  EXPECT_EQ(r.Frame("one\nTWO\nthree"), "\x1b[2;1HTWO\x1b[K");
  EXPECT_EQ(r.Frame("one\nTWO\nthree"), "");
  // Lines that the shorter frame no longer has are cleared one by one, or their old text would
  // stay visible.
  EXPECT_EQ(r.Frame("one"), "\x1b[2;1H\x1b[2K\x1b[3;1H\x1b[2K");
  r.Resize(10, 5);  // a new size repaints everything
  EXPECT_EQ(r.Frame("one"), "\x1b[2J\x1b[1;1Hone\x1b[K");
  EXPECT_EQ(r.Finish(), "\x1b[?1049l\x1b[?25h");
}

TEST(Renderer, CutsFramesToTheWindow) {
  Renderer r(true);
  r.Resize(4, 2);
  r.Frame("abcdef\n\x1b[1mxyz12\x1b[0m\nthird");
  ASSERT_EQ(r.LastFrame().size(), 2u);
  EXPECT_EQ(r.LastFrame()[0], "abcd");
  // The sequence takes no cells, so four letters are kept after it, and the reset survives the
  // cut.
  EXPECT_EQ(r.LastFrame()[1], "\x1b[1mxyz1\x1b[0m");
}

TEST(Renderer, InlineFramesReturnToTheirFirstLine) {
  Renderer r(false);
  r.Resize(20, 10);
  EXPECT_EQ(r.Start(), "\x1b[?25l");
  // Inline frames use no absolute positions: after three lines the cursor goes up two, which puts
  // it on the first line for the next frame.
  EXPECT_EQ(r.Frame("a\nb\nc"), "\ra\x1b[K\r\n\rb\x1b[K\r\n\rc\x1b[K\r\x1b[2A");
  // Unchanged lines are stepped over with a line end, not sent again.
  EXPECT_EQ(r.Frame("a\nB\nc"), "\r\n\rB\x1b[K\r\n\r\x1b[2A");
  EXPECT_EQ(r.Frame("a"), "\r\n\x1b[2K\r\n\x1b[2K\r\x1b[2A");
  EXPECT_EQ(r.Finish(), "\r\n\x1b[?25h");
}

}  // namespace
}  // namespace torvane::ui::tui
