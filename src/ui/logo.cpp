/*
 * Keeps the look of the program in one place: fixed styles, the logo text and helpers that render
 * messages with them. Each style is a function-local static, built on the first call and kept for
 * the rest of the run, so callers can hold the returned reference. The styles store colours only
 * and the profile is looked up at each render, so a later profile change still takes effect.
 */
#include "ui/logo.hpp"

#include <fmt/format.h>

#include "ui/join.hpp"

namespace torvane::ui {

namespace {

// Boxed name, a beaver drawn in Braille dots (22 lines, 46 columns at most) and the tagline.
constexpr std::string_view kLogo =
    "\n"
    "      ╭─────────────────────────╮\n"
    "      │    🦫 TORVANE v1.3.0    │\n"
    "      ╰─────────────────────────╯\n"
    "\n"
    "\n"
    "       ⢀⠔⠉⢉⡉⠑⢢⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⢠⠒⠉⣉⠉⠑⢄\n"
    "       ⢸⠀⠸⣿⣿⠀⠀⠣⠄⠒⠀⠉⠉⠉⠉⠉⠁⠐⠂⠤⠃⠀⢸⣿⡿⠀⢸\n"
    "       ⠈⠢⠤⡀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⡠⠤⠊\n"
    "       ⠀⠀⢀⠎⠀⠀⠀⢀⣤⣄⠀⠀⠀⠀⠀⠀⠀⢀⣤⣄⠀⠀⠀⠈⢆\n"
    "       ⠀⠀⡎⠀⠀⠀⠀⣿⣶⣿⡇⠀⠀⠀⠀⠀⠀⣿⣶⣿⡇⠀⠀⠀⠈⡆\n"
    "       ⠀⢸⠀⠀⠀⠀⠀⠈⠉⠉⠀⠀⣀⣀⣀⡀⠀⠈⠉⠉⠀⠀⠀⠀⠀⢰\n"
    "       ⠀⠈⡆⠀⠀⠀⠀⠀⢀⠔⠊⠹⣿⣿⣿⡿⠉⠒⢄⠀⠀⠀⠀⠀⠀⡆\n"
    "       ⠀⠀⠘⡄⠠⠈⠀⠀⢇⠀⠀⠀⠀⠈⠀⠀⠀⠀⢀⠇⠀⠈⠠⠀⡜\n"
    "       ⠀⠀⠀⠈⠢⡀⠈⠀⠈⠒⠤⣠⣀⣀⣀⣠⡠⠔⠊⠀⠈⠀⡠⠊\n"
    "       ⠀⠀⠀⠀⠀⢀⡱⠀⠀⠀⠀⢸⠀⢸⠀⢸⠀⠀⠀⠀⠰⣁\n"
    "       ⠀⠀⠀⢀⠔⠁⠀⠀⠀⠀⠀⠸⠤⠼⠤⠼⠀⠀⠀⠀⠀⠀⠑⢄\n"
    "       ⠀⠀⡠⠃⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠣⡀⠀⠀⢀⠤⡴⠲⡢⠤⡀\n"
    "       ⠀⡰⠁⠀⡖⠉⠉⠉⠑⣄⡠⠤⠒⠒⠒⠢⠤⣀⡔⠉⠉⠉⠑⡆⠀⠱⢀⠮⡩⠪⡨⠪⡨⠪⡨⠳⡀\n"
    "       ⢀⠃⠀⠀⠑⠢⠤⢤⠖⠁⠀⠀⠀⠀⠀⠀⠀⠀⠑⢦⠤⠤⠒⠁⠀⠀⠩⠪⡨⠪⡨⠪⡨⠪⡨⠪⡸⡄\n"
    "       ⠘⠀⠀⠀⠀⠀⢀⠎⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠈⢆⠀⠀⠀⠀⠀⠀⠪⡨⠪⡨⠪⡨⠪⡨⠪⡨⠺⡀\n"
    "       ⠀⠀⠀⠀⠀⠀⡜⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠘⡄⠀⠀⠀⠀⠀⠪⡨⠪⡨⠪⡨⠪⡨⠪⡨⠪⣇\n"
    "       ⢠⠀⠀⠀⠀⠀⡇⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⡇⠀⠀⠀⠀⠀⠪⡨⠪⡨⠪⡨⠪⡨⠪⡨⠪⣸\n"
    "       ⠘⡀⠀⠀⠀⠀⡇⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⡇⠀⠀⠀⠀⠠⠪⡨⠪⡨⠪⡨⠪⡨⠪⡨⠪⣸\n"
    "       ⠀⠱⠀⠀⠀⠀⠸⡀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⡸⠀⠀⠀⠀⠀⡨⠪⡨⠪⡨⠪⡨⠪⡨⠪⡨⠪⡎\n"
    "       ⠀⠀⠑⡀⠀⠀⠀⠑⡄⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⡔⠁⠀⠀⠀⡐⡮⡨⠪⡨⠪⡨⠪⡨⠪⡨⠪⡨⢪⠃\n"
    "       ⠀⠀⠀⠈⠢⡀⠀⠀⠈⠒⢄⣀⠀⠀⠀⢀⣀⠔⠊⠀⠀⠀⡠⠊⠀⠹⡨⠪⡨⠪⡨⠪⡨⠪⡨⠪⣨⠎\n"
    "       ⠀⠀⠀⠠⠤⠾⠶⠶⠶⠶⠤⠀⠉⠉⠉⠁⠠⠴⠶⠶⠶⠾⠦⠤⠀⠀⠘⠮⠨⠪⠨⠪⠨⠪⠨⠪⠃\n"
    "\n"
    "    ~ Peaceful plugins, sharp teeth ~\n";

}  // namespace

const Style& TitleStyle() {
  // The language makes this construction thread-safe. With 256 colours the style opens as
  // ESC[1;38;5;223m.
  static const Style s = Style().Foreground("#FFEAA7").Bold();
  return s;
}
const Style& LogoStyle() {
  static const Style s = Style().Foreground("#55A3FF").Bold();
  return s;
}
const Style& SubtitleStyle() {
  static const Style s = Style().Foreground("#74B9FF").Italic();
  return s;
}
const Style& WarningStyle() {
  static const Style s = Style().Foreground("#FDCB6E").Bold();
  return s;
}
const Style& ErrorStyle() {
  static const Style s = Style().Foreground("#E17055").Bold();
  return s;
}
const Style& MutedStyle() {
  static const Style s = Style().Foreground("#636E72").Italic();
  return s;
}
const Style& BoxStyle() {
  // One blank row above and below and two cells at each side: with the border, a one-line text of
  // 2 cells becomes 5 rows of 8 cells.
  static const Style s = Style().SetBorder(RoundedBorder()).BorderForeground("#DDD").Padding(1, 2);
  return s;
}

// The view points into a string literal, so it does not dangle.
std::string_view LogoText() { return kLogo; }

std::string GetLogo() { return LogoStyle().Render(kLogo); }

std::string GetWelcomeMessage() {
  // The parts are styled before they are joined, so the centring relies on DisplayWidth leaving
  // escape sequences out of its count.
  return JoinVertical(
      Position::Center,
      {GetLogo(), "", SubtitleStyle().Render("Welcome to the peaceful world of TORVANE")});
}

std::string GetTitle(std::string_view text) { return TitleStyle().Render(text); }
std::string GetSubtitle(std::string_view text) { return SubtitleStyle().Render(text); }
std::string RenderBox(std::string_view text) { return BoxStyle().Render(text); }

std::string RenderWarning(std::string_view message) {
  // U+FE0F asks for the emoji form of the sign before it; the cross in RenderError has that form
  // by default and goes without.
  return WarningStyle().Render(fmt::format("\u26a0\ufe0f  {}", message));
}
std::string RenderError(std::string_view message) {
  return ErrorStyle().Render(fmt::format("\u274c {}", message));
}
std::string RenderInfo(std::string_view message) {
  return MutedStyle().Render(fmt::format("\u2139\ufe0f  {}", message));
}

}  // namespace torvane::ui
