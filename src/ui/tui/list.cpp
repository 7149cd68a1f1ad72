#include "ui/tui/list.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "ui/join.hpp"
#include "ui/text.hpp"

namespace torvane::ui::tui {

namespace {

constexpr std::string_view kEllipsis = "…";

// Splits UTF-8 text into code points (a stray byte stands alone).
std::vector<std::string_view> codepoints(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    size_t j = i + 1;
    while (j < s.size() && utf8::IsContinuation(s[j])) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A key that stands for one typed character rather than a named key.
bool isRune(const std::string& key) {
  if (key.empty() || static_cast<unsigned char>(key[0]) < 0x20) return false;
  // Named keys such as "enter" have several code points and fail here, while "é" is two bytes but
  // one code point and passes.
  return codepoints(key).size() == 1;
}

std::string foldCase(std::string_view cp) {
  // Only single-byte characters are folded, so "A" matches "a" but "É" does not match "é".
  if (cp.size() == 1) return strings::ToLower(cp);
  return std::string(cp);
}

bool anyOf(const std::string& key, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

}  // namespace

// Takes the leftmost occurrence of each pattern character in order, without trying other
// alignments. "ab" scores 17 in "abc" (1 + 10, then 1 + 5) and 6 in "cab" (1, then 1 + 5, less 1
// for starting at position 1). Positions count code points, not bytes, which itemView relies on.
// An empty pattern matches with score 0.
std::optional<FuzzyResult> FuzzyMatch(std::string_view pattern, std::string_view text) {
  auto pat = codepoints(pattern);
  auto txt = codepoints(text);
  FuzzyResult r;
  size_t p = 0;
  // Starting at -1 would make a match at position 0 look like the continuation of a run.
  int last = -2;
  for (size_t t = 0; t < txt.size() && p < pat.size(); ++t) {
    if (foldCase(txt[t]) != foldCase(pat[p])) continue;
    int pos = static_cast<int>(t);
    r.score += 1;
    if (pos == last + 1) r.score += 5;  // runs of consecutive characters read as words
    if (pos == 0) r.score += 10;
    r.positions.push_back(pos);
    last = pos;
    ++p;
  }
  if (p < pat.size()) return std::nullopt;
  if (!r.positions.empty()) r.score -= r.positions.front();  // earlier is better
  return r;
}

DelegateStyles DefaultDelegateStyles() {
  DelegateStyles s;
  s.normal_title = Style().Foreground("#dddddd").Padding(0, 0, 0, 2);
  s.normal_desc = s.normal_title.Foreground("#777777");
  // Border and one padding column replace the two padding columns of normal_title, so with a
  // border one cell wide the text does not move when its item is selected.
  s.selected_title = Style()
                         .SetBorder(NormalBorder())
                         .BorderSides(false, false, false, true)
                         .BorderForeground("#AD58B4")
                         .Foreground("#EE6FF8")
                         .Padding(0, 0, 0, 1);
  s.selected_desc = s.selected_title.Foreground("#AD58B4");
  s.dimmed_title = Style().Foreground("#777777").Padding(0, 0, 0, 2);
  s.dimmed_desc = Style().Foreground("#4D4D4D").Padding(0, 0, 0, 2);
  s.filter_match = Style().Underline();
  return s;
}

ListStyles DefaultListStyles() {
  ListStyles s;
  // The bottom padding is a blank line inside the rendered section, so itemAreaHeight counts it
  // when it splits the section into lines.
  s.title_bar = Style().Padding(0, 0, 1, 2);
  s.title = Style().Background("62").Foreground("230").Padding(0, 1);
  s.filter_prompt = Style().Foreground("#ECFD65");
  s.filter_cursor = Style().Foreground("#EE6FF8").Reverse();
  s.status_bar = Style().Foreground("#777777").Padding(0, 0, 1, 2);
  s.status_empty = Style().Foreground("#626262");
  s.status_filter_count = Style().Foreground("#585858");
  s.divider_dot = Style().Foreground("#3C3C3C");
  s.no_items = Style().Foreground("#626262");
  s.pagination = Style().Padding(0, 0, 0, 2);
  s.active_dot = Style().Foreground("#979797");
  s.inactive_dot = Style().Foreground("#3C3C3C");
  s.help = Style().Padding(1, 0, 0, 2);
  s.help_key = Style().Foreground("#626262");
  s.help_desc = Style().Foreground("#4A4A4A");
  s.help_separator = Style().Foreground("#3C3C3C");
  return s;
}

List::List(std::vector<ItemPtr> items, const ItemDelegate& delegate, int width, int height)
    : items_(std::make_shared<const std::vector<ItemPtr>>(std::move(items))),
      delegate_(delegate),
      width_(width),
      height_(height) {}

void List::SetSize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  // index_ counts visible items, so the same item stays selected after a resize while its page may
  // change.
  moveTo(index_);
}

// The filter text decides, not state_: a filter just opened and still empty shows all items.
size_t List::VisibleCount() const { return filter_.empty() ? items_->size() : matches_.size(); }

ItemPtr List::VisibleAt(size_t i) const {
  if (i >= VisibleCount()) return nullptr;
  // matches_ is in ranking order, so its entry has to be mapped back to a place in items_.
  return filter_.empty() ? (*items_)[i] : (*items_)[static_cast<size_t>(matches_[i].item)];
}

ItemPtr List::SelectedItem() const { return VisibleAt(static_cast<size_t>(index_)); }

// Renders the surrounding sections to count their lines, so its conditions must stay the same as
// those in View. The result can be negative on a very low terminal.
int List::itemAreaHeight() const {
  int avail = height_;
  if (show_title || filtering_enabled) {
    std::string t = titleView();
    if (!t.empty()) avail -= static_cast<int>(SplitLines(t).size());
  }
  if (show_status_bar) avail -= static_cast<int>(SplitLines(statusView()).size());
  // Counted as a fixed line: rendering paginationView here would recurse without end, since it
  // asks TotalPages, which needs PerPage and so this height.
  if (show_pagination) avail -= 1;
  if (show_help) avail -= static_cast<int>(SplitLines(helpView()).size());
  return avail;
}

int List::PerPage() const {
  // With 20 lines, items 2 high and a spacing of 1, a page holds 20 / 3 = 6 items. The minimum of
  // one keeps the divisions in TotalPages and Page valid.
  return std::max(1, itemAreaHeight() / (delegate_.Height() + delegate_.spacing));
}

int List::TotalPages() const {
  int per = PerPage();
  int n = static_cast<int>(VisibleCount());
  // Rounds up: 13 items at 6 per page make 18 / 6 = 3 pages. An empty list still has one page.
  return std::max(1, (n + per - 1) / per);
}

int List::Page() const { return index_ / PerPage(); }

void List::moveTo(int index) {
  int n = static_cast<int>(VisibleCount());
  // The inner max keeps the upper bound at 0 for an empty list, since clamp needs its bounds in
  // order.
  index_ = std::clamp(index, 0, std::max(0, n - 1));
}

void List::refilter() {
  matches_.clear();
  if (!filter_.empty()) {
    for (size_t i = 0; i < items_->size(); ++i) {
      if (auto m = FuzzyMatch(filter_, (*items_)[i]->FilterValue())) {
        matches_.push_back({static_cast<int>(i), m->score, std::move(m->positions)});
      }
    }
    // Best matches first; equal scores keep the list's order.
    std::stable_sort(matches_.begin(), matches_.end(),
                     [](const Match& a, const Match& b) { return a.score > b.score; });
  }
  // Ranks change with each edit of the filter, so the selection returns to the best match.
  index_ = 0;
}

void List::resetFilter() {
  filter_.clear();
  matches_.clear();
  state_ = FilterState::Unfiltered;
  index_ = 0;
}

Next<List> List::Update(const Msg& msg) const {
  const KeyMsg* key = AsKey(msg);
  if (key == nullptr) return {*this, nullptr};
  // Handled before the state is looked at, so ctrl+c quits even while a filter is being typed,
  // when "q" is just text.
  if (key->key == "ctrl+c") return {*this, Quit()};
  if (state_ == FilterState::Filtering) return updateFiltering(*key);
  return updateBrowsing(*key);
}

Next<List> List::updateBrowsing(const KeyMsg& key) const {
  List next = *this;
  const std::string& k = key.key;
  int per = PerPage();
  int n = static_cast<int>(VisibleCount());
  if (anyOf(k, {"up", "k"})) {
    next.moveTo(index_ - 1);
  } else if (anyOf(k, {"down", "j"})) {
    next.moveTo(index_ + 1);
  } else if (anyOf(k, {"left", "h", "pgup", "b", "u"})) {
    // Moves a full page so the selection keeps its row: with 6 per page, index 8 goes to 2.
    if (Page() > 0) next.moveTo(index_ - per);
  } else if (anyOf(k, {"right", "l", "pgdown", "f", "d"})) {
    // The last page may be short: with 8 items and 6 per page, index 4 goes to 7, not 10.
    if (Page() + 1 < TotalPages()) next.moveTo(std::min(index_ + per, n - 1));
  } else if (anyOf(k, {"home", "g"})) {
    next.moveTo(0);
  } else if (anyOf(k, {"end", "G"})) {
    next.moveTo(n - 1);
  } else if (k == "/" && filtering_enabled) {
    // filter_ is kept, so pressing "/" on an applied filter continues editing it.
    next.state_ = FilterState::Filtering;
  } else if (k == "esc" && state_ == FilterState::FilterApplied) {
    next.resetFilter();
  } else if (anyOf(k, {"q", "esc"})) {
    return {next, Quit()};
  }
  return {next, nullptr};
}

Next<List> List::updateFiltering(const KeyMsg& key) const {
  List next = *this;
  const std::string& k = key.key;
  if (k == "esc") {
    next.resetFilter();
  } else if (anyOf(k, {"enter", "tab", "shift+tab", "up", "down", "ctrl+k", "ctrl+j"})) {
    if (filter_.empty()) {
      next.resetFilter();
    } else {
      next.state_ = FilterState::FilterApplied;
    }
  } else if (k == "backspace" || k == "ctrl+h") {
    if (!filter_.empty()) {
      size_t cut = filter_.size() - 1;
      while (cut > 0 && utf8::IsContinuation(filter_[cut])) --cut;
      next.filter_.erase(cut);
      next.refilter();
    }
  } else if (k == "ctrl+u") {
    next.filter_.clear();
    next.refilter();
  } else if (isRune(k)) {
    next.filter_ += k;
    next.refilter();
  }
  return {next, nullptr};
}

std::string List::titleView() const {
  std::string view;
  // The prompt takes the title's place while typing. The list can therefore have a title section
  // during filtering even when show_title is off.
  if (filtering_enabled && state_ == FilterState::Filtering) {
    view = styles.filter_prompt.Render("Filter: ") + filter_ + styles.filter_cursor.Render(" ");
  } else if (show_title) {
    view = styles.title.Render(title);
  }
  if (view.empty()) return "";
  return styles.title_bar.Render(view);
}

std::string List::statusView() const {
  size_t visible = VisibleCount();
  std::string items = fmt::format("{} {}", visible, visible == 1 ? item_singular : item_plural);
  std::string status;
  if (state_ == FilterState::Filtering) {
    status = visible == 0 ? styles.status_empty.Render("Nothing matched") : items;
  } else if (items_->empty()) {
    status = styles.status_empty.Render("No " + item_plural);
  } else {
    if (state_ == FilterState::FilterApplied) {
      status = fmt::format("“{}” ", TruncateWidth(filter_, 10, kEllipsis));
    }
    status += items;
  }
  // Cannot wrap below zero, because matches_ holds at most one entry per item. With 13 items and 4
  // matches it gives 9.
  size_t filtered = items_->size() - visible;
  if (filtered > 0) {
    status += styles.divider_dot.Render(" • ");
    status += styles.status_filter_count.Render(fmt::format("{} filtered", filtered));
  }
  return styles.status_bar.Render(status);
}

// The index must be below VisibleCount(), since the item is used without a null check; itemsView
// keeps to that range.
std::string List::itemView(size_t visible_index) const {
  const ItemPtr item = VisibleAt(visible_index);
  const DelegateStyles& s = delegate_.styles;
  // The same width serves each state, so a title is cut at the same place whether selected or not.
  int text_width = width_ - s.normal_title.HorizontalPadding();
  // cppcheck-suppress shadowVariable ; DelegateStyles::title is a member, not in scope here
  std::string title = TruncateWidth(item->Title(), text_width, kEllipsis);
  std::string desc;
  if (delegate_.show_description) {
    // SplitLines gives at least one line, so [0] is valid for an empty description. Taking only
    // the first line keeps the item's height fixed.
    desc = TruncateWidth(SplitLines(item->Description())[0], text_width, kEllipsis);
  }

  // With the prompt open and nothing typed, items are dimmed and none is shown as selected,
  // although index_ still has a value.
  bool empty_filter = state_ == FilterState::Filtering && filter_.empty();
  bool selected = static_cast<int>(visible_index) == index_ && !empty_filter;
  const Style& title_style = empty_filter ? s.dimmed_title
                             : selected   ? s.selected_title
                                          : s.normal_title;
  const Style& desc_style = empty_filter ? s.dimmed_desc
                            : selected   ? s.selected_desc
                                         : s.normal_desc;

  std::string rendered;
  // Match positions refer to FilterValue(), so they can only be marked when the title is that same
  // text. A non-empty filter_ also means visible_index is a valid index into matches_.
  if (!filter_.empty() && item->Title() == item->FilterValue()) {
    // Mark the matched characters of the title; the frame comes from the item style.
    const auto& hits = matches_[visible_index].runes;
    // Each character is rendered on its own, so padding or a border left in this style would be
    // repeated around every one.
    Style plain = title_style.Padding(0, 0, 0, 0)
                      .SetBorder(NormalBorder())
                      .BorderSides(false, false, false, false);
    Style hit = plain.Underline();
    std::string marked;
    // Cutting keeps the front of the title, so the indexes of the remaining characters still agree
    // with the match positions.
    auto cps = codepoints(title);
    for (size_t i = 0; i < cps.size(); ++i) {
      bool matched = std::find(hits.begin(), hits.end(), static_cast<int>(i)) != hits.end();
      marked += (matched ? hit : plain).Render(cps[i]);
    }
    // The characters already carry their own styling from plain and hit; this pass puts the item's
    // padding and border around the whole title.
    rendered = title_style.Foreground("").Bold(false).Render(marked);
  } else {
    rendered = title_style.Render(title);
  }
  if (delegate_.show_description) {
    rendered += '\n';
    rendered += desc_style.Render(desc);
  }
  return rendered;
}

std::string List::itemsView() const {
  if (width_ <= 0) return "";
  size_t n = VisibleCount();
  if (n == 0) {
    // statusView already reports "Nothing matched" in this state, so the body stays blank.
    if (state_ == FilterState::Filtering) return "";
    return styles.no_items.Render("No " + item_plural + ".");
  }
  int per = PerPage();
  // With 6 items per page and index 8, the page is 1 and items 6 to 11 are drawn, fewer if the
  // list ends sooner.
  size_t start = static_cast<size_t>(Page()) * static_cast<size_t>(per);
  size_t end = std::min(n, start + static_cast<size_t>(per));
  std::string out;
  for (size_t i = start; i < end; ++i) {
    out += itemView(i);
    // One newline ends the item and the others make blank lines: a spacing of 1 gives two. None
    // follows the page's last item.
    if (i + 1 != end) out += std::string(static_cast<size_t>(delegate_.spacing + 1), '\n');
  }
  return out;
}

std::string List::paginationView() const {
  int pages = TotalPages();
  // View still adds this empty section, which fills the line that itemAreaHeight reserves.
  if (pages < 2) return "";
  std::string dots;
  int page = Page();
  // Many pages switch from dots to numbers: at width 20, 10 pages are drawn as dots and 11 as
  // "1/11".
  if (pages > width_ / 2 && width_ > 0) {
    dots = fmt::format("{}/{}", page + 1, pages);
  } else {
    std::string active = styles.active_dot.Render("•");
    std::string inactive = styles.inactive_dot.Render("•");
    for (int p = 0; p < pages; ++p) dots += p == page ? active : inactive;
  }
  return styles.pagination.Render(dots);
}

std::string List::helpView() const {
  std::vector<std::pair<std::string_view, std::string_view>> keys;
  if (state_ == FilterState::Filtering) {
    keys = {{"enter", "apply filter"}, {"esc", "cancel"}};
  } else {
    // These hints repeat keys handled in updateBrowsing and have to be changed along with them.
    keys = {{"↑/k", "up"}, {"↓/j", "down"}};
    if (filtering_enabled) keys.push_back({"/", "filter"});
    if (state_ == FilterState::FilterApplied) keys.push_back({"esc", "clear filter"});
    keys.push_back({"q", "quit"});
  }
  std::string line;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) line += styles.help_separator.Render(" • ");
    line += styles.help_key.Render(keys[i].first) + " " + styles.help_desc.Render(keys[i].second);
  }
  return styles.help.Render(line);
}

std::string List::View() const {
  std::vector<std::string> sections;
  if (show_title || filtering_enabled) {
    if (std::string t = titleView(); !t.empty()) sections.push_back(std::move(t));
  }
  if (show_status_bar) sections.push_back(statusView());
  // The item area keeps its height so that the footer does not jump between pages.
  std::vector<std::string> body = SplitLines(itemsView());
  // Measured with the same settings as the sections around it, so the padded body and those
  // sections together fill height_ when there is room.
  int avail = itemAreaHeight();
  while (static_cast<int>(body.size()) < avail) body.emplace_back();
  std::string content;
  for (size_t i = 0; i < body.size(); ++i) {
    if (i > 0) content += '\n';
    content += body[i];
  }
  sections.push_back(std::move(content));
  if (show_pagination) sections.push_back(paginationView());
  if (show_help) sections.push_back(helpView());
  return JoinVertical(Position::Left, sections);
}

}  // namespace torvane::ui::tui
