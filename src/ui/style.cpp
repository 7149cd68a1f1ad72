/*
 * Wraps text in padding, border, margins and escape sequences. The setters are const and each
 * returns a changed Style, so a shared style can serve as the base of another; nothing is drawn
 * until Render hands the style and a profile to a Painter. The Painter serves a single call: it
 * measures the lines, reserves the buffer, then writes from the top margin to the bottom one,
 * relying on the widths found first. Each coloured piece closes with its own reset, so no colour
 * runs into the next piece.
 */
#include "ui/style.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "ui/text.hpp"

namespace torvane::ui {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

// No parameters must give no sequence at all, because an empty ESC[m counts as a reset.
std::string sgrOpen(std::string_view params) {
  return params.empty() ? std::string() : fmt::format("\x1b[{}m", params);
}

// Tabs become four spaces and carriage returns go: both would upset the width arithmetic.
// The text is copied into `storage` only when it holds either.
std::string_view withoutTabs(std::string_view text, std::string& storage) {
  // The result points into either text or storage, so both have to outlive it.
  if (text.find_first_of("\t\r") == std::string_view::npos) return text;
  storage.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\t') {
      storage += "    ";
    } else if (c != '\r') {
      storage += c;
    }
  }
  return storage;
}

}  // namespace

// One render in progress. The sequences and widths are worked out once and the block is
// built in one buffer: the welcome screen renders this on every start.
class Style::Painter {
 public:
  Painter(const Style& style, ColorProfile profile)
      : s_(style),
        open_(style.openSequence(profile)),
        bg_open_(sgrOpen(style.bg_.Sequence(profile, true))),
        border_open_(sgrOpen(style.border_fg_.Sequence(profile, false))) {}

  std::string Paint(std::string_view text);

 private:
  void measure(std::string_view text);
  void reserve(size_t text_bytes);
  void beginRow();
  void edge(std::string_view left, std::string_view middle, std::string_view right);
  void contentRow(const std::string_view* line, int width);
  void blankRows(int n);
  void blanks(int n);
  void styled(std::string_view open, std::string_view body);

  // Held by reference, so the style must outlive the painter, as it does in Render.
  const Style& s_;
  const std::string open_, bg_open_, border_open_;
  std::vector<std::string_view> lines_;
  std::vector<int> widths_;  // of each line with its padding
  int widest_ = 0;           // inside the border
  bool fill_ = false;        // lines are padded on the right to `widest_`
  bool first_row_ = true;
  std::string out_;
};

std::string Style::Painter::Paint(std::string_view text) {
  // lines_ may hold views into this string, so it has to live until the last row is written.
  std::string storage;
  text = withoutTabs(text, storage);
  measure(text);
  reserve(text.size());
  const Border* b = s_.border_;
  out_.append(static_cast<size_t>(s_.margin_top_), '\n');
  if (b != nullptr && s_.border_top_) edge(b->top_left, b->top, b->top_right);
  blankRows(s_.pad_top_);
  for (size_t i = 0; i < lines_.size(); ++i) contentRow(&lines_[i], widths_[i]);
  blankRows(s_.pad_bottom_);
  if (b != nullptr && s_.border_bottom_) edge(b->bottom_left, b->bottom, b->bottom_right);
  out_.append(static_cast<size_t>(s_.margin_bottom_), '\n');
  // out_ is a member, so a plain return would copy it. The move leaves the painter spent.
  return std::move(out_);
}

void Style::Painter::measure(std::string_view text) {
  lines_ = SplitLineViews(text);
  widths_.reserve(lines_.size());
  for (auto line : lines_) {
    widths_.push_back(s_.pad_left_ + DisplayWidth(line) + s_.pad_right_);
    widest_ = std::max(widest_, widths_.back());
  }
  size_t rows = lines_.size() + static_cast<size_t>(s_.pad_top_ + s_.pad_bottom_);
  fill_ = rows > 1 || s_.width_ > 0;
  // width_ counts the padding but not the border, and it is a minimum: longer lines widen the
  // block and are neither cut nor wrapped. Width(20) with 2 cells of padding on each side leaves
  // 16 for the text.
  if (fill_) widest_ = std::max(widest_, s_.width_);
}

void Style::Painter::reserve(size_t text_bytes) {
  size_t rows = lines_.size() + static_cast<size_t>(s_.pad_top_ + s_.pad_bottom_);
  // Only an estimate, as the string grows if it falls short. The factor 3 allows for border
  // characters such as ─, which take three UTF-8 bytes for one cell.
  size_t per_row = open_.size() + 2 * bg_open_.size() + 2 * border_open_.size() + 24 +
                   static_cast<size_t>(s_.margin_left_ + widest_) * 3;
  out_.reserve(static_cast<size_t>(s_.margin_top_ + s_.margin_bottom_) + text_bytes +
               (rows + 2) * per_row);
}

void Style::Painter::beginRow() {
  // The line end goes before each row but the first, so a block without a bottom margin does not
  // end in one.
  if (!first_row_) out_ += '\n';
  first_row_ = false;
  out_.append(static_cast<size_t>(s_.margin_left_), ' ');
}

// A top or bottom border line, in the border colour as a whole.
void Style::Painter::edge(std::string_view left, std::string_view middle, std::string_view right) {
  beginRow();
  if (!border_open_.empty()) out_ += border_open_;
  // Corners follow the side flags, so the edge stays as wide as the rows when a side is off.
  if (s_.border_left_) out_ += left;
  for (int i = 0; i < widest_; ++i) out_ += middle;
  if (s_.border_right_) out_ += right;
  if (!border_open_.empty()) out_ += kReset;
}

// One line between the side borders; a null `line` is a blank padding row.
void Style::Painter::contentRow(const std::string_view* line, int width) {
  const Border* b = s_.border_;
  beginRow();
  if (b != nullptr && s_.border_left_) styled(border_open_, b->left);
  if (line != nullptr) {
    // Padding is written apart from the text, so underline and reverse do not spread over it.
    blanks(s_.pad_left_);
    styled(open_, *line);
    blanks(s_.pad_right_);
  }
  // A padding row comes with width 0 and is filled across the whole inside; a line of 6 cells in a
  // block of 9 gets 3.
  if (fill_) blanks(widest_ - width);
  if (b != nullptr && s_.border_right_) styled(border_open_, b->right);
}

void Style::Painter::blankRows(int n) {
  for (int i = 0; i < n; ++i) contentRow(nullptr, 0);
}

// Padding spaces carry only the background.
void Style::Painter::blanks(int n) {
  // Also keeps a negative count from turning into a huge size_t below.
  if (n <= 0) return;
  if (!bg_open_.empty()) out_ += bg_open_;
  out_.append(static_cast<size_t>(n), ' ');
  if (!bg_open_.empty()) out_ += kReset;
}

void Style::Painter::styled(std::string_view open, std::string_view body) {
  if (open.empty()) {
    out_ += body;
    return;
  }
  out_ += open;
  out_ += body;
  out_ += kReset;
}

// Static because a Style keeps only a pointer to its border. The horizontal sides come first, then
// the vertical ones, then the corners; edge and HorizontalFrame take each to be one cell wide.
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
    // Negative values become 0, as the painter casts such counts to size_t.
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
// Only the address is kept, so the border must outlive this style and its copies; a temporary
// would dangle.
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

// The cells a row needs besides its text, 6 for BoxStyle. The left margin is not included, so a
// caller fitting text into a total width has to subtract that too.
int Style::HorizontalFrame() const {
  int n = pad_left_ + pad_right_;
  if (border_ != nullptr) n += (border_left_ ? 1 : 0) + (border_right_ ? 1 : 0);
  return n;
}

std::string Style::openSequence(ColorProfile profile) const {
  // Ascii drops bold and the other attributes as well, not just colours.
  if (profile == ColorProfile::Ascii) return "";
  std::string params;
  auto add = [&](std::string_view p) {
    // An empty parameter reads as 0, which resets, so an absent colour must not leave a stray
    // semicolon.
    if (p.empty()) return;
    if (!params.empty()) params += ';';
    params += p;
  };
  if (bold_) add("1");
  if (faint_) add("2");
  if (italic_) add("3");
  if (underline_) add("4");
  if (reverse_) add("7");
  // Under TrueColor LogoStyle comes out as ESC[1;38;2;85;163;255m.
  add(fg_.Sequence(profile, false));
  add(bg_.Sequence(profile, true));
  return params.empty() ? "" : "\x1b[" + params + "m";
}

std::string Style::Render(std::string_view text) const { return Render(text, OutputProfile()); }

std::string Style::Render(std::string_view text, ColorProfile profile) const {
  return Painter(*this, profile).Paint(text);
}

}  // namespace torvane::ui
