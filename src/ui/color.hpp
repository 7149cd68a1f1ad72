// Colours of terminal text: what the terminal can show (its profile, detected from the
// environment) and the reduction of a written colour to the nearest one it can show.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace torvane::ui
