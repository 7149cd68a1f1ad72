/*
 * Turns colour text such as "#ff8000" or "208" into the parameters of a terminal colour sequence,
 * reduced to what the output can show. The environment and the terminal decide a profile once, and
 * it is kept in a process-wide atomic that SetOutputProfile can overwrite. Color parses its text
 * when constructed, and Sequence later fits the result to the profile passed in: RGB goes to the
 * 256-colour palette when true colour is lacking, and from there to the 16 system colours if need
 * be.
 */
#include "ui/color.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "core/strings.hpp"
#include "platform/fs.hpp"
#include "platform/terminal.hpp"

namespace torvane::ui {

namespace {

// -1 until the first render decides it.
std::atomic<int> g_profile{-1};

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// The profile a terminal announces through COLORTERM and TERM.
ColorProfile terminalProfile(const std::string& term, const std::string& colorterm) {
  // The order of the rules decides, so rules with the same answer stay apart.
  // NOLINTBEGIN(bugprone-branch-clone)
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorProfile::TrueColor;
  // COLORTERM is judged before TERM, so "yes" holds even xterm-kitty to 256 colours.
  if (colorterm == "yes" || colorterm == "true") return ColorProfile::ANSI256;
  if (term == "xterm-kitty" || term == "wezterm" || term == "xterm-ghostty" ||
      contains(term, "direct")) {
    return ColorProfile::TrueColor;
  }
  if (term == "linux") return ColorProfile::ANSI;
  // Has to precede the "color" test below, which "xterm-256color" would also match and so drop to
  // 16 colours.
  if (contains(term, "256color")) return ColorProfile::ANSI256;
  if (contains(term, "color") || contains(term, "ansi")) return ColorProfile::ANSI;
  // NOLINTEND(bugprone-branch-clone)
  return ColorProfile::Ascii;
}

struct Rgb {
  int r, g, b;
};

// The steps are uneven: 95 from the first level to the second, then 40 each.
constexpr std::array<int, 6> kCubeLevels = {0, 0x5f, 0x87, 0xaf, 0xd7, 0xff};

// The xterm palette: 16 system colours, the 6x6x6 cube, 24 greys.
Rgb paletteColor(int i) {
  static constexpr std::array<Rgb, 16> kSystem = {{{0, 0, 0},
                                                   {128, 0, 0},
                                                   {0, 128, 0},
                                                   {128, 128, 0},
                                                   {0, 0, 128},
                                                   {128, 0, 128},
                                                   {0, 128, 128},
                                                   {192, 192, 192},
                                                   {128, 128, 128},
                                                   {255, 0, 0},
                                                   {0, 255, 0},
                                                   {255, 255, 0},
                                                   {0, 0, 255},
                                                   {255, 0, 255},
                                                   {0, 255, 255},
                                                   {255, 255, 255}}};
  if (i < 16) return kSystem[i];
  if (i < 232) {
    int c = i - 16;
    // The cube index is read as three base-6 digits: 208 gives c = 192, digits 5, 2, 0 and so the
    // colour (255, 135, 0).
    return {kCubeLevels[c / 36], kCubeLevels[(c / 6) % 6], kCubeLevels[c % 6]};
  }
  // Greys run from 8 at index 232 to 238 at index 255.
  int v = 8 + 10 * (i - 232);
  return {v, v, v};
}

int distance(Rgb a, Rgb b) {
  // Weighted ("redmean") distance: cheap and closer to perception than plain RGB.
  int rmean = (a.r + b.r) / 2;
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  // Red weighs about 2 to 3 and blue 3 to 2 as the mean red grows, green a constant 4. The result
  // stays squared, which is enough for comparing.
  return (((512 + rmean) * dr * dr) >> 8) + 4 * dg * dg + (((767 - rmean) * db * db) >> 8);
}

// The nearer of the closest cube colour and the closest grey.
int rgbTo256(Rgb c) {
  // The cuts lie midway between cube levels: 48 and 115 around 95, then every 40, so 128 gives
  // (128 - 35) / 40 = 2, level 135.
  auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  int r = level(c.r), g = level(c.g), b = level(c.b);
  Rgb cube{kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]};
  int average = (c.r + c.g + c.b) / 3;
  // Without the upper limit an average of 255 would give step 25, past the last grey; the lower
  // one holds near-black at step 0.
  int gray = average > 238 ? 23 : std::max(0, (average - 3) / 10);
  int gv = 8 + 10 * gray;
  // A tie goes to the cube. For (255, 128, 0) the cube colour (255, 135, 0) is at distance 196,
  // far nearer than grey 128, so the answer is 16 + 180 + 12 = 208.
  if (distance(c, cube) <= distance(c, Rgb{gv, gv, gv})) return 16 + 36 * r + 6 * g + b;
  return 232 + gray;
}

int rgbTo16(Rgb c) {
  int best = 0, best_d = -1;
  for (int i = 0; i < 16; ++i) {
    int d = distance(c, paletteColor(i));
    // The strict comparison keeps the lowest number on a tie; -1 marks that nothing has been
    // measured yet.
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "rgb" or "rrggbb" (without the "#").
std::optional<Rgb> parseHex(std::string_view hex) {
  if (hex.size() != 3 && hex.size() != 6) return std::nullopt;
  int d[6] = {};
  for (size_t i = 0; i < hex.size(); ++i) {
    d[i] = hexDigit(hex[i]);
    if (d[i] < 0) return std::nullopt;
  }
  // Multiplying by 17 doubles the digit: "f80" becomes (255, 136, 0), the same as "ff8800".
  if (hex.size() == 3) return Rgb{d[0] * 17, d[1] * 17, d[2] * 17};
  return Rgb{d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]};
}

// A palette number, 0 to 255.
std::optional<int> parseIndex(std::string_view digits) {
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Checked after each digit, so a long run of digits is refused before v can overflow.
    if (v > 255) return std::nullopt;
  }
  return v;
}

}  // namespace

ColorProfile DetectColorProfile(bool stdout_is_terminal, const EnvLookup& env) {
  auto get = [&](const char* name) { return env(name).value_or(""); };
  std::string force = get("CLICOLOR_FORCE");
  bool forced = !force.empty() && force != "0";
  // NO_COLOR wins even over CLICOLOR_FORCE, whereas CLICOLOR=0 yields to it.
  if (!get("NO_COLOR").empty() || (get("CLICOLOR") == "0" && !forced)) return ColorProfile::Ascii;

  ColorProfile p = ColorProfile::Ascii;
  if (stdout_is_terminal) p = terminalProfile(get("TERM"), strings::ToLower(get("COLORTERM")));
  // Forcing lifts plain output to 16 colours and no higher; a richer profile found on a terminal
  // is kept.
  if (forced && p == ColorProfile::Ascii) p = ColorProfile::ANSI;
  return p;
}

ColorProfile OutputProfile() {
  int p = g_profile.load(std::memory_order_relaxed);
  if (p < 0) {
    p = static_cast<int>(
        DetectColorProfile(platform::IsTerminal(platform::kStdout),
                           [](const char* name) { return platform::Getenv(name); }));
    int expected = -1;
    // If another thread stored a profile meanwhile, the exchange fails and puts that value in
    // expected, so an explicit SetOutputProfile is not overwritten by detection.
    if (!g_profile.compare_exchange_strong(expected, p)) p = expected;
  }
  return static_cast<ColorProfile>(p);
}

void SetOutputProfile(ColorProfile profile) { g_profile.store(static_cast<int>(profile)); }

Color::Color(std::string_view text) {
  if (text.empty()) return;
  if (text[0] == '#') {
    auto rgb = parseHex(text.substr(1));
    // Malformed text returns before kind_ is set, with no error reported.
    if (!rgb) return;
    r_ = static_cast<std::uint8_t>(rgb->r);
    g_ = static_cast<std::uint8_t>(rgb->g);
    b_ = static_cast<std::uint8_t>(rgb->b);
    kind_ = Kind::Rgb;
    return;
  }
  auto index = parseIndex(text);
  if (!index) return;
  index_ = *index;
  kind_ = Kind::Index;
}

std::string Color::Sequence(ColorProfile profile, bool background) const {
  if (kind_ == Kind::None || profile == ColorProfile::Ascii) return "";
  int base = background ? 48 : 38;
  if (kind_ == Kind::Rgb && profile == ColorProfile::TrueColor) {
    return fmt::format("{};2;{};{};{}", base, r_, g_, b_);
  }
  // A palette number stays a palette number even under TrueColor.
  int index = kind_ == Kind::Index ? index_ : rgbTo256(Rgb{r_, g_, b_});
  // The reduction goes through the palette entry, not the original RGB: "#ff8000" becomes 208,
  // then (255, 135, 0), whose nearest system colour is 3, code 33.
  if (profile == ColorProfile::ANSI && index >= 16) index = rgbTo16(paletteColor(index));
  if (index < 16) {
    // Indexes 8 to 15 use the bright range 60 higher: 9 gives 91 as foreground and 101 as
    // background.
    int code = (background ? 40 : 30) + (index < 8 ? index : index - 8 + 60);
    return fmt::format("{}", code);
  }
  return fmt::format("{};5;{}", base, index);
}

}  // namespace torvane::ui
