/*
 * Compares the output of Style::Render byte for byte, passing the colour profile explicitly so
 * that no test depends on the shared output profile. Together the cases fix the nesting: text is
 * styled line by line, padding goes around it and the border outside.
 */
#include "ui/style.hpp"

#include <gtest/gtest.h>

#include <string>

namespace torvane::ui {
namespace {

using P = ColorProfile;

TEST(Style, AsciiProfileEmitsNoEscapesButKeepsFrames) {
  // Two cells of text and two of padding on each side give six between the corners.
  Style s = Style().Foreground("#55A3FF").Bold().Italic().Padding(1, 2).SetBorder(RoundedBorder());
  EXPECT_EQ(s.Render("ab\nc", P::Ascii),
            "╭──────╮\n"
            "│      │\n"
            "│  ab  │\n"
            "│  c   │\n"
            "│      │\n"
            "╰──────╯");
}

TEST(Style, EveryLineGetsItsOwnSequenceAndReset) {
  Style s = Style().Foreground("#55A3FF").Bold();
  // The space that brings "a" to the width of "bb" comes after the reset and carries no style.
  EXPECT_EQ(s.Render("a\nbb", P::TrueColor),
            "\x1b[1;38;2;85;163;255ma\x1b[0m \n"
            "\x1b[1;38;2;85;163;255mbb\x1b[0m");
  EXPECT_EQ(Style().Italic().Foreground("#636E72").Render("x", P::TrueColor),
            "\x1b[3;38;2;99;110;114mx\x1b[0m");
  EXPECT_EQ(Style().Render("plain", P::TrueColor), "plain");
}

TEST(Style, PaddingCarriesOnlyTheBackground) {
  Style s = Style().Foreground("#FFFFFF").Background("#000000").Padding(0, 1);
  // The padding on each side has its own sequence and reset, with the background but not the text
  // colour.
  EXPECT_EQ(s.Render("x", P::TrueColor),
            "\x1b[48;2;0;0;0m \x1b[0m\x1b[38;2;255;255;255;48;2;0;0;0mx\x1b[0m"
            "\x1b[48;2;0;0;0m \x1b[0m");
  EXPECT_EQ(Style().Padding(0, 3).Render("x", P::TrueColor), "   x   ");
}

TEST(Style, BorderUsesBorderColour) {
  // "#DDD" is short for "#DDDDDD", so each channel is 221.
  Style s = Style().SetBorder(RoundedBorder()).BorderForeground("#DDD");
  EXPECT_EQ(s.Render("hi", P::TrueColor),
            "\x1b[38;2;221;221;221m╭──╮\x1b[0m\n"
            "\x1b[38;2;221;221;221m│\x1b[0mhi\x1b[38;2;221;221;221m│\x1b[0m\n"
            "\x1b[38;2;221;221;221m╰──╯\x1b[0m");
}

TEST(Style, BottomBorderOnlyAndWidthAndMargins) {
  // Width fills "ab" to five cells, and the border below spans the filled width.
  Style s = Style().SetBorder(NormalBorder()).BorderSides(false, false, true, false).Width(5);
  EXPECT_EQ(s.Render("ab", P::Ascii), "ab   \n─────");
  EXPECT_EQ(Style().MarginTop(1).MarginBottom(2).Render("t", P::Ascii), "\nt\n\n");
  EXPECT_EQ(Style().MarginLeft(2).Render("a\nbc", P::Ascii), "  a \n  bc");
}

TEST(Style, WidePaddingUsesDisplayWidth) {
  // "🦫" is two cells, so the ASCII line needs one more space than its byte count suggests.
  EXPECT_EQ(Style().Render("🦫\nabc", P::Ascii), "🦫 \nabc");
  // A Braille character is three bytes but one cell, so the first line is one space short.
  EXPECT_EQ(Style().Render("⣿⣿\nabc", P::Ascii), "⣿⣿ \nabc");
}

TEST(Style, TabsBecomeFourSpaces) { EXPECT_EQ(Style().Render("a\tb", P::Ascii), "a    b"); }

}  // namespace
}  // namespace torvane::ui
