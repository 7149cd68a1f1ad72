// Terminal text styles: colours, attributes, padding, borders, and the display-width
// arithmetic that keeps framed blocks aligned with or without escape sequences.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::ui {

// What the terminal on standard output can show, from least to most.
enum class ColorProfile { Ascii, ANSI, ANSI256, TrueColor };

// Profile of standard output, detected once on first use (see DetectColorProfile).
ColorProfile OutputProfile();
// Overrides the detected profile (tests, and callers that render for another stream).
void SetOutputProfile(ColorProfile profile);

// NO_COLOR (non-empty) or CLICOLOR=0 without CLICOLOR_FORCE: no escapes at all.
// CLICOLOR_FORCE other than "0": at least 16 colours even when not a terminal.
// Otherwise a terminal is graded by COLORTERM and TERM; anything else gets no escapes.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
ColorProfile DetectColorProfile(bool stdout_is_terminal, const EnvLookup& env);

// A colour as written in styles: "#rrggbb", "#rgb" or an ANSI palette number ("10").
// Anything else is "no colour".
class Color {
 public:
  Color() = default;
  explicit Color(std::string_view text);
  bool Empty() const { return kind_ == Kind::None; }
  // SGR parameters for this colour under `profile` ("38;2;1;2;3", "38;5;57", "92"),
  // or "" when the profile shows no colour.
  std::string Sequence(ColorProfile profile, bool background) const;

 private:
  enum class Kind : std::uint8_t { None, Rgb, Index };
  Kind kind_ = Kind::None;
  std::uint8_t r_ = 0, g_ = 0, b_ = 0;
  int index_ = 0;
};

struct Border {
  std::string_view top, bottom, left, right;
  std::string_view top_left, top_right, bottom_left, bottom_right;
};
const Border& RoundedBorder();
const Border& NormalBorder();

// An immutable style. Every setter returns a modified copy:
//   Style().Foreground("#55A3FF").Bold().Render("TORVANE")
class Style {
 public:
  Style Foreground(std::string_view color) const;
  Style Background(std::string_view color) const;
  Style Bold(bool on = true) const;
  Style Italic(bool on = true) const;
  Style Underline(bool on = true) const;
  Style Faint(bool on = true) const;
  Style Reverse(bool on = true) const;
  // Blank lines above/below and blank columns left/right, inside any border.
  Style Padding(int vertical, int horizontal) const;
  Style Padding(int top, int right, int bottom, int left) const;
  // Empty lines above/below and spaces left of the block, outside any border.
  Style MarginTop(int n) const;
  Style MarginBottom(int n) const;
  Style MarginLeft(int n) const;
  // Border on all four sides, or on the sides chosen with BorderSides.
  Style SetBorder(const Border& border) const;
  Style BorderSides(bool top, bool right, bool bottom, bool left) const;
  Style BorderForeground(std::string_view color) const;
  // Minimum width of every line inside the border, padding included.
  Style Width(int width) const;

  // Renders with the profile of standard output.
  std::string Render(std::string_view text) const;
  std::string Render(std::string_view text, ColorProfile profile) const;

  int HorizontalPadding() const { return pad_left_ + pad_right_; }
  int HorizontalFrame() const;  // padding plus border columns

 private:
  template <typename F>
  Style with(F&& change) const {
    Style s = *this;
    change(s);
    return s;
  }
  // The escape sequence that starts this style's text ("" when it has none).
  std::string openSequence(ColorProfile profile) const;

  Color fg_, bg_, border_fg_;
  bool bold_ = false, italic_ = false, underline_ = false, faint_ = false, reverse_ = false;
  int pad_top_ = 0, pad_right_ = 0, pad_bottom_ = 0, pad_left_ = 0;
  int margin_top_ = 0, margin_bottom_ = 0, margin_left_ = 0;
  const Border* border_ = nullptr;
  bool border_top_ = true, border_right_ = true, border_bottom_ = true, border_left_ = true;
  int width_ = 0;
};

// Terminal cells taken by `text`: escape sequences count 0, wide characters (most emoji,
// CJK) 2, combining marks and variation selectors 0, everything else 1.
int DisplayWidth(std::string_view text);
// Widest line of a multi-line text.
int BlockWidth(std::string_view text);
// Removes CSI and OSC escape sequences.
std::string StripAnsi(std::string_view text);
// Cuts `text` to at most `width` cells, ending with `tail` when something was cut.
// Escape sequences are dropped from a cut text.
std::string TruncateWidth(std::string_view text, int width, std::string_view tail);
// Cuts a styled line to at most `width` cells, keeping its escape sequences (a reset is
// appended when the cut line carried any).
std::string CutToWidth(std::string_view line, int width);
// Splits at "\n" (a trailing "\n" yields a last empty line).
std::vector<std::string> SplitLines(std::string_view text);

enum class Position { Left, Center, Right };
// Stacks blocks; every line is padded to the widest line of all blocks, placed by `pos`
// (centre: the extra space is split with the larger half on the left).
std::string JoinVertical(Position pos, const std::vector<std::string>& blocks);
// Places blocks side by side, top-aligned; shorter blocks are padded with blank lines.
std::string JoinHorizontal(const std::vector<std::string>& blocks);

}  // namespace torvane::ui
