/*
 * Checks, from tables of cases, which escape parameters a colour string yields under each profile
 * and which profile is chosen from the terminal flag and environment. Expectations do not stop the
 * loops, so one run reports every failing row. The environment comes from a map in the row, so the
 * variables of the shell running the tests are not passed in.
 */
#include "ui/color.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace torvane::ui {
namespace {

using P = ColorProfile;

TEST(Color, SequencesPerProfile) {
  struct Case {
    const char* color;
    P profile;
    bool bg;
    std::string want;
  };
  // The wanted text is the parameters alone, without the escape prefix or final "m". Pure red is
  // 196 in the 256-colour cube (16 + 36 * 5) and 91 in the 16-colour set. Indexes below 16 use the
  // short codes, so 2 gives 32 and 10 gives 92, even in true colour. Malformed colours and index
  // 256 give an empty string.
  const Case cases[] = {
      {"#FF0000", P::TrueColor, false, "38;2;255;0;0"},
      {"#f00", P::TrueColor, true, "48;2;255;0;0"},
      {"#FF0000", P::ANSI256, false, "38;5;196"},
      {"#FF0000", P::ANSI, false, "91"},
      {"#1e1e2e", P::ANSI256, true, "48;5;235"},
      {"#000000", P::ANSI, true, "40"},
      {"10", P::TrueColor, false, "92"},
      {"10", P::ANSI, false, "92"},
      {"2", P::ANSI256, false, "32"},
      {"57", P::TrueColor, true, "48;5;57"},
      {"57", P::ANSI256, false, "38;5;57"},
      {"240", P::ANSI, false, "90"},
      {"#FF0000", P::Ascii, false, ""},
      {"#12345", P::TrueColor, false, ""},
      {"red", P::TrueColor, false, ""},
      {"256", P::TrueColor, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Color(c.color).Sequence(c.profile, c.bg), c.want)
        << c.color << " profile " << static_cast<int>(c.profile);
  }
}

TEST(ColorProfile, DetectionFromEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    bool tty;
    Env env;
    P want;
  };
  // A non-empty NO_COLOR beats CLICOLOR_FORCE, while an empty one is ignored. CLICOLOR=0 turns
  // colour off unless CLICOLOR_FORCE is set to something other than 0; forcing also lifts a plain
  // result to ANSI, as in the row without a terminal.
  const Case cases[] = {
      {false, {}, P::Ascii},
      {true, {}, P::Ascii},
      {true, {{"TERM", "xterm-256color"}}, P::ANSI256},
      {true, {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, P::TrueColor},
      {true, {{"TERM", "screen"}, {"COLORTERM", "24bit"}}, P::TrueColor},
      {true, {{"TERM", "xterm-color"}}, P::ANSI},
      {true, {{"TERM", "linux"}}, P::ANSI},
      {true, {{"TERM", "dumb"}}, P::Ascii},
      {true, {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, P::Ascii},
      {true, {{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}, P::ANSI256},
      {true, {{"TERM", "xterm-256color"}, {"CLICOLOR", "0"}}, P::Ascii},
      {true, {{"TERM", "xterm-256color"}, {"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "0"}}, P::Ascii},
      {true, {{"TERM", "xterm-256color"}, {"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, P::ANSI256},
      {false, {{"CLICOLOR_FORCE", "1"}}, P::ANSI},
      {false, {{"CLICOLOR_FORCE", "0"}}, P::Ascii},
      {false, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, P::Ascii},
      // COLORTERM decides before TERM, compared without case.
      {true, {{"TERM", "dumb"}, {"COLORTERM", "TrueColor"}}, P::TrueColor},
      {true, {{"TERM", "xterm-kitty"}, {"COLORTERM", "yes"}}, P::ANSI256},
      {true, {{"TERM", "linux"}, {"COLORTERM", "true"}}, P::ANSI256},
      {true, {{"TERM", "xterm-kitty"}}, P::TrueColor},
      {true, {{"TERM", "wezterm"}}, P::TrueColor},
      {true, {{"TERM", "xterm-ghostty"}}, P::TrueColor},
      {true, {{"TERM", "xterm-direct256color"}}, P::TrueColor},
      {true, {{"TERM", "ansi"}}, P::ANSI},
      {true, {{"TERM", "vt100"}, {"CLICOLOR_FORCE", "1"}}, P::ANSI},
  };
  for (const auto& c : cases) {
    // Returns nullopt for an unset variable and "" for an empty one, a difference the NO_COLOR
    // rows depend on.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::string desc;
    for (auto& [k, v] : c.env) desc += k + "=" + v + " ";
    EXPECT_EQ(DetectColorProfile(c.tty, lookup), c.want) << "tty=" << c.tty << " " << desc;
  }
}

}  // namespace
}  // namespace torvane::ui
