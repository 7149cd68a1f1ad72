// Terminal text styles: colours, attributes, padding, margins and borders, rendered into a
// framed block that keeps its alignment with or without escape sequences.
#pragma once

#include <string>
#include <string_view>

#include "ui/color.hpp"

namespace torvane::ui {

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
  // Every line gets its own escape sequence and reset; padding carries only the background,
  // the border its own colour. A block of several lines (or with a width) is padded on the
  // right to its widest line.
  std::string Render(std::string_view text, ColorProfile profile) const;

  int HorizontalPadding() const { return pad_left_ + pad_right_; }
  int HorizontalFrame() const;  // padding plus border columns

 private:
  class Painter;  // one render in progress (style.cpp)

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

}  // namespace torvane::ui
