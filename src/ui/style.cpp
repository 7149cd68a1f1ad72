#include "ui/style.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>

#include "platform/fs.hpp"
#include "platform/terminal.hpp"

namespace torvane::ui {

namespace {

// -1 until the first render decides it.
std::atomic<int> g_profile{-1};

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Rgb {
  int r, g, b;
};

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
  static constexpr std::array<int, 6> kLevels = {0, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
  if (i < 16) return kSystem[i];
  if (i < 232) {
    int c = i - 16;
    return {kLevels[c / 36], kLevels[(c / 6) % 6], kLevels[c % 6]};
  }
  int v = 8 + 10 * (i - 232);
  return {v, v, v};
}

int distance(Rgb a, Rgb b) {
  // Weighted ("redmean") distance: cheap and closer to perception than plain RGB.
  int rmean = (a.r + b.r) / 2;
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return (((512 + rmean) * dr * dr) >> 8) + 4 * dg * dg + (((767 - rmean) * db * db) >> 8);
}

int rgbTo256(Rgb c) {
  auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  static constexpr std::array<int, 6> kLevels = {0, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
  int r = level(c.r), g = level(c.g), b = level(c.b);
  Rgb cube{kLevels[r], kLevels[g], kLevels[b]};
  int average = (c.r + c.g + c.b) / 3;
  int gray = average > 238 ? 23 : std::max(0, (average - 3) / 10);
  int gv = 8 + 10 * gray;
  if (distance(c, cube) <= distance(c, Rgb{gv, gv, gv})) return 16 + 36 * r + 6 * g + b;
  return 232 + gray;
}

int rgbTo16(Rgb c) {
  int best = 0, best_d = -1;
  for (int i = 0; i < 16; ++i) {
    int d = distance(c, paletteColor(i));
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

// Length of the escape sequence starting at s[i] (s[i] == ESC), at least 1.
size_t escapeLength(std::string_view s, size_t i) {
  size_t n = s.size();
  if (i + 1 >= n) return 1;
  char kind = s[i + 1];
  if (kind == '[') {
    size_t j = i + 2;
    while (j < n && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
    return std::min(n, j + 1) - i;
  }
  if (kind == ']') {
    for (size_t j = i + 2; j < n; ++j) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == '\x1b' && j + 1 < n && s[j + 1] == '\\') return j + 2 - i;
    }
    return n - i;
  }
  return 2;
}

// Decodes one code point at s[i]; `len` gets its byte length (1 for a bad byte, cp -1).
utf8proc_int32_t decode(std::string_view s, size_t i, size_t& len) {
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) {
    len = 1;
    return -1;
  }
  len = static_cast<size_t>(n);
  return cp;
}

int codepointWidth(utf8proc_int32_t cp) {
  if (cp < 0) return 1;
  if (cp < 0x7f) return cp >= 0x20 ? 1 : 0;
  return utf8proc_charwidth(cp);
}

std::string spaces(int n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : ""; }

constexpr std::string_view kReset = "\x1b[0m";

std::string sgrOpen(std::string_view params) {
  return params.empty() ? std::string() : fmt::format("\x1b[{}m", params);
}

// Lines of `text` split at "\n", as views into it.
std::vector<std::string_view> splitViews(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

ColorProfile DetectColorProfile(bool stdout_is_terminal, const EnvLookup& env) {
  auto get = [&](const char* name) { return env(name).value_or(""); };
  std::string force = get("CLICOLOR_FORCE");
  bool forced = !force.empty() && force != "0";
  if (!get("NO_COLOR").empty() || (get("CLICOLOR") == "0" && !forced)) return ColorProfile::Ascii;

  ColorProfile p = ColorProfile::Ascii;
  if (stdout_is_terminal) {
    std::string term = get("TERM");
    std::string colorterm = lower(get("COLORTERM"));
    // The order of the rules decides, so rules with the same answer stay apart.
    // NOLINTBEGIN(bugprone-branch-clone)
    if (colorterm == "truecolor" || colorterm == "24bit") {
      p = ColorProfile::TrueColor;
    } else if (colorterm == "yes" || colorterm == "true") {
      p = ColorProfile::ANSI256;
    } else if (term == "xterm-kitty" || term == "wezterm" || term == "xterm-ghostty" ||
               contains(term, "direct")) {
      p = ColorProfile::TrueColor;
    } else if (term == "linux") {
      p = ColorProfile::ANSI;
    } else if (contains(term, "256color")) {
      p = ColorProfile::ANSI256;
    } else if (contains(term, "color") || contains(term, "ansi")) {
      p = ColorProfile::ANSI;
    }
    // NOLINTEND(bugprone-branch-clone)
  }
  if (forced && p == ColorProfile::Ascii) p = ColorProfile::ANSI;
  return p;
}

ColorProfile OutputProfile() {
  int p = g_profile.load(std::memory_order_relaxed);
  if (p < 0) {
    p = static_cast<int>(DetectColorProfile(
        platform::IsTerminal(platform::kStdoutFd), [](const char* name) { return platform::Getenv(name); }));
    int expected = -1;
    if (!g_profile.compare_exchange_strong(expected, p)) p = expected;
  }
  return static_cast<ColorProfile>(p);
}

void SetOutputProfile(ColorProfile profile) { g_profile.store(static_cast<int>(profile)); }

Color::Color(std::string_view text) {
  if (text.empty()) return;
  if (text[0] == '#') {
    std::string_view hex = text.substr(1);
    int d[6] = {};
    if (hex.size() != 3 && hex.size() != 6) return;
    for (size_t i = 0; i < hex.size(); ++i) {
      d[i] = hexDigit(hex[i]);
      if (d[i] < 0) return;
    }
    if (hex.size() == 3) {
      r_ = static_cast<std::uint8_t>(d[0] * 17);
      g_ = static_cast<std::uint8_t>(d[1] * 17);
      b_ = static_cast<std::uint8_t>(d[2] * 17);
    } else {
      r_ = static_cast<std::uint8_t>(d[0] * 16 + d[1]);
      g_ = static_cast<std::uint8_t>(d[2] * 16 + d[3]);
      b_ = static_cast<std::uint8_t>(d[4] * 16 + d[5]);
    }
    kind_ = Kind::Rgb;
    return;
  }
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return;
    v = v * 10 + (c - '0');
    if (v > 255) return;
  }
  index_ = v;
  kind_ = Kind::Index;
}

std::string Color::Sequence(ColorProfile profile, bool background) const {
  if (kind_ == Kind::None || profile == ColorProfile::Ascii) return "";
  int base = background ? 48 : 38;
  if (kind_ == Kind::Rgb && profile == ColorProfile::TrueColor) {
    return fmt::format("{};2;{};{};{}", base, r_, g_, b_);
  }
  int index = kind_ == Kind::Index ? index_ : rgbTo256(Rgb{r_, g_, b_});
  if (profile == ColorProfile::ANSI && index >= 16) index = rgbTo16(paletteColor(index));
  if (index < 16) {
    int code = (background ? 40 : 30) + (index < 8 ? index : index - 8 + 60);
    return fmt::format("{}", code);
  }
  return fmt::format("{};5;{}", base, index);
}

const Border& RoundedBorder() {
  static constexpr Border kRounded{"─", "─", "│", "│", "╭", "╮", "╰", "╯"};
  return kRounded;
}

const Border& NormalBorder() {
  static constexpr Border kNormal{"─", "─", "│", "│", "┌", "┐", "└", "┘"};
  return kNormal;
}

Style Style::Foreground(std::string_view color) const {
  return with([&](Style& s) { s.fg_ = Color(color); });
}
Style Style::Background(std::string_view color) const {
  return with([&](Style& s) { s.bg_ = Color(color); });
}
Style Style::Bold(bool on) const {
  return with([&](Style& s) { s.bold_ = on; });
}
Style Style::Italic(bool on) const {
  return with([&](Style& s) { s.italic_ = on; });
}
Style Style::Underline(bool on) const {
  return with([&](Style& s) { s.underline_ = on; });
}
Style Style::Faint(bool on) const {
  return with([&](Style& s) { s.faint_ = on; });
}
Style Style::Reverse(bool on) const {
  return with([&](Style& s) { s.reverse_ = on; });
}
Style Style::Padding(int vertical, int horizontal) const {
  return Padding(vertical, horizontal, vertical, horizontal);
}
Style Style::Padding(int top, int right, int bottom, int left) const {
  return with([&](Style& s) {
    s.pad_top_ = std::max(0, top);
    s.pad_right_ = std::max(0, right);
    s.pad_bottom_ = std::max(0, bottom);
    s.pad_left_ = std::max(0, left);
  });
}
Style Style::MarginTop(int n) const {
  return with([&](Style& s) { s.margin_top_ = std::max(0, n); });
}
Style Style::MarginBottom(int n) const {
  return with([&](Style& s) { s.margin_bottom_ = std::max(0, n); });
}
Style Style::MarginLeft(int n) const {
  return with([&](Style& s) { s.margin_left_ = std::max(0, n); });
}
Style Style::SetBorder(const Border& border) const {
  return with([&](Style& s) { s.border_ = &border; });
}
Style Style::BorderSides(bool top, bool right, bool bottom, bool left) const {
  return with([&](Style& s) {
    s.border_top_ = top;
    s.border_right_ = right;
    s.border_bottom_ = bottom;
    s.border_left_ = left;
  });
}
Style Style::BorderForeground(std::string_view color) const {
  return with([&](Style& s) { s.border_fg_ = Color(color); });
}
Style Style::Width(int width) const {
  return with([&](Style& s) { s.width_ = std::max(0, width); });
}

int Style::HorizontalFrame() const {
  int n = pad_left_ + pad_right_;
  if (border_ != nullptr) n += (border_left_ ? 1 : 0) + (border_right_ ? 1 : 0);
  return n;
}

std::string Style::openSequence(ColorProfile profile) const {
  if (profile == ColorProfile::Ascii) return "";
  std::string params;
  auto add = [&](std::string_view p) {
    if (p.empty()) return;
    if (!params.empty()) params += ';';
    params += p;
  };
  if (bold_) add("1");
  if (faint_) add("2");
  if (italic_) add("3");
  if (underline_) add("4");
  if (reverse_) add("7");
  add(fg_.Sequence(profile, false));
  add(bg_.Sequence(profile, true));
  return params.empty() ? "" : "\x1b[" + params + "m";
}

std::string Style::Render(std::string_view text) const { return Render(text, OutputProfile()); }

// Builds the block in one buffer: the welcome screen renders this on every start.
std::string Style::Render(std::string_view text, ColorProfile profile) const {
  std::string clean;
  if (text.find_first_of("\t\r") != std::string_view::npos) {
    clean.reserve(text.size() + 16);
    for (char c : text) {
      if (c == '\t') {
        clean += "    ";
      } else if (c != '\r') {
        clean += c;
      }
    }
    text = clean;
  }

  std::vector<std::string_view> raw = splitViews(text);
  std::vector<int> widths;
  widths.reserve(raw.size());
  int widest = 0;
  for (auto line : raw) {
    widths.push_back(pad_left_ + DisplayWidth(line) + pad_right_);
    widest = std::max(widest, widths.back());
  }
  size_t rows = raw.size() + static_cast<size_t>(pad_top_ + pad_bottom_);
  bool fill = rows > 1 || width_ > 0;
  if (fill) widest = std::max(widest, width_);

  const std::string open = openSequence(profile);
  const std::string bg_open = sgrOpen(bg_.Sequence(profile, true));
  const std::string border_open = sgrOpen(border_fg_.Sequence(profile, false));
  auto styled = [](std::string& out, std::string_view open, std::string_view body) {
    if (open.empty()) {
      out += body;
      return;
    }
    out += open;
    out += body;
    out += kReset;
  };
  auto blanks = [&](std::string& out, int n) {
    if (n <= 0) return;
    if (!bg_open.empty()) out += bg_open;
    out.append(static_cast<size_t>(n), ' ');
    if (!bg_open.empty()) out += kReset;
  };

  std::string out;
  out.reserve(static_cast<size_t>(margin_top_ + margin_bottom_) + text.size() +
              (rows + 2) * (open.size() + 2 * bg_open.size() + 2 * border_open.size() + 24 +
                            static_cast<size_t>(margin_left_ + widest) * 3));
  out.append(static_cast<size_t>(margin_top_), '\n');
  bool first_row = true;
  auto beginRow = [&] {
    if (!first_row) out += '\n';
    first_row = false;
    out.append(static_cast<size_t>(margin_left_), ' ');
  };
  const Border* b = border_;
  auto edge = [&](std::string_view left, std::string_view middle, std::string_view right) {
    beginRow();
    if (!border_open.empty()) out += border_open;
    if (border_left_) out += left;
    for (int i = 0; i < widest; ++i) out += middle;
    if (border_right_) out += right;
    if (!border_open.empty()) out += kReset;
  };
  auto contentRow = [&](const std::string_view* line, int width) {
    beginRow();
    if (b != nullptr && border_left_) styled(out, border_open, b->left);
    if (line != nullptr) {
      blanks(out, pad_left_);
      styled(out, open, *line);
      blanks(out, pad_right_);
    }
    if (fill) blanks(out, widest - width);
    if (b != nullptr && border_right_) styled(out, border_open, b->right);
  };

  if (b != nullptr && border_top_) edge(b->top_left, b->top, b->top_right);
  for (int i = 0; i < pad_top_; ++i) contentRow(nullptr, 0);
  for (size_t i = 0; i < raw.size(); ++i) contentRow(&raw[i], widths[i]);
  for (int i = 0; i < pad_bottom_; ++i) contentRow(nullptr, 0);
  if (b != nullptr && border_bottom_) edge(b->bottom_left, b->bottom, b->bottom_right);
  out.append(static_cast<size_t>(margin_bottom_), '\n');
  return out;
}

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b) {
      i += escapeLength(text, i);
      continue;
    }
    if (c < 0x80) {
      width += c >= 0x20 && c != 0x7f ? 1 : 0;
      ++i;
      continue;
    }
    // Box drawing (U+2500-U+257F) and Braille (U+2800-U+28FF) fill the banner: one cell each.
    if (c == 0xe2 && i + 2 < text.size() &&
        (static_cast<unsigned char>(text[i + 2]) & 0xc0) == 0x80) {
      unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
      if (c1 == 0x94 || c1 == 0x95 || (c1 >= 0xa0 && c1 <= 0xa3)) {
        ++width;
        i += 3;
        continue;
      }
    }
    size_t len = 0;
    width += codepointWidth(decode(text, i, len));
    i += len;
  }
  return width;
}

int BlockWidth(std::string_view text) {
  int widest = 0;
  for (const auto& line : SplitLines(text)) widest = std::max(widest, DisplayWidth(line));
  return widest;
}

std::string StripAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b') {
      i += escapeLength(text, i);
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string TruncateWidth(std::string_view text, int width, std::string_view tail) {
  if (DisplayWidth(text) <= width) return std::string(text);
  std::string plain = StripAnsi(text);
  int budget = width - DisplayWidth(tail);
  std::string out;
  int used = 0;
  for (size_t i = 0; i < plain.size();) {
    size_t len = 0;
    int w = codepointWidth(decode(plain, i, len));
    if (used + w > budget) break;
    out.append(plain, i, len);
    used += w;
    i += len;
  }
  if (budget >= 0) out += tail;
  return out;
}

std::string CutToWidth(std::string_view line, int width) {
  std::string out;
  int used = 0;
  bool styled = false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b') {
      size_t len = escapeLength(line, i);
      out.append(line, i, len);
      styled = true;
      i += len;
      continue;
    }
    size_t len = 0;
    int w = codepointWidth(decode(line, i, len));
    if (used + w > width) {
      if (styled) out += "\x1b[0m";
      return out;
    }
    out.append(line, i, len);
    used += w;
    i += len;
  }
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string JoinVertical(Position pos, const std::vector<std::string>& blocks) {
  std::vector<std::string_view> lines;
  size_t bytes = 0;
  for (const auto& b : blocks) {
    for (auto l : splitViews(b)) lines.push_back(l);
    bytes += b.size() + 1;
  }
  int widest = 0;
  std::vector<int> widths;
  widths.reserve(lines.size());
  for (auto l : lines) {
    widths.push_back(DisplayWidth(l));
    widest = std::max(widest, widths.back());
  }
  std::string out;
  out.reserve(bytes + lines.size() * static_cast<size_t>(widest));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    int w = widest - widths[i];
    int left = pos == Position::Left ? 0 : pos == Position::Right ? w : w - w / 2;
    out.append(static_cast<size_t>(left), ' ');
    out += lines[i];
    out.append(static_cast<size_t>(w - left), ' ');
  }
  return out;
}

std::string JoinHorizontal(const std::vector<std::string>& blocks) {
  std::vector<std::vector<std::string>> split;
  std::vector<int> widths;
  size_t height = 0;
  for (const auto& b : blocks) {
    split.push_back(SplitLines(b));
    widths.push_back(BlockWidth(b));
    height = std::max(height, split.back().size());
  }
  std::string out;
  for (size_t row = 0; row < height; ++row) {
    if (row > 0) out += '\n';
    for (size_t k = 0; k < split.size(); ++k) {
      const std::string line = row < split[k].size() ? split[k][row] : std::string();
      out += line;
      if (k + 1 < split.size()) out += spaces(widths[k] - DisplayWidth(line));
    }
  }
  return out;
}

}  // namespace torvane::ui
