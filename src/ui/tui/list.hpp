// A scrolling, paginated, filterable list of items with a title bar, a status bar and help.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/style.hpp"
#include "ui/tui/msg.hpp"

namespace torvane::ui::tui {

class ListItem {
 public:
  virtual ~ListItem() = default;
  virtual std::string Title() const = 0;
  virtual std::string Description() const = 0;
  // The text that "/" filtering matches against.
  virtual std::string FilterValue() const = 0;
};
using ItemPtr = std::shared_ptr<const ListItem>;

struct DelegateStyles {
  Style normal_title, normal_desc;
  Style selected_title, selected_desc;
  Style dimmed_title, dimmed_desc;  // while an empty filter is being typed
  Style filter_match;               // added to matched characters of the title
};
DelegateStyles DefaultDelegateStyles();

// How the list draws one item: the title and, under it, the description.
struct ItemDelegate {
  DelegateStyles styles = DefaultDelegateStyles();
  bool show_description = true;
  int spacing = 1;  // empty lines between items
  int Height() const { return show_description ? 2 : 1; }
};

enum class FilterState { Unfiltered, Filtering, FilterApplied };

struct ListStyles {
  Style title_bar, title;
  Style filter_prompt, filter_cursor;
  Style status_bar, status_empty, status_filter_count, divider_dot;
  Style no_items;
  Style pagination, active_dot, inactive_dot;
  Style help, help_key, help_desc, help_separator;
};
ListStyles DefaultListStyles();

class List {
 public:
  List(std::vector<ItemPtr> items, const ItemDelegate& delegate, int width, int height);

  std::string title = "List";
  bool show_title = true;
  bool show_status_bar = true;
  bool show_pagination = true;
  bool show_help = true;
  bool filtering_enabled = true;
  std::string item_singular = "item";
  std::string item_plural = "items";
  ListStyles styles = DefaultListStyles();

  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Keys: up/k, down/j, left/h/pgup/b/u, right/l/pgdown/f/d, home/g, end/G, "/" to filter,
  // esc to clear a filter, q/esc and ctrl+c to quit. While filtering, runes edit the filter,
  // enter/tab/up/down accept it and esc cancels it.
  Next<List> Update(const Msg& msg) const;
  std::string View() const;

  // The highlighted entry among the visible ones, or nullptr when there is none.
  ItemPtr SelectedItem() const;
  int Index() const { return index_; }
  int Page() const;
  int PerPage() const;
  int TotalPages() const;
  FilterState State() const { return state_; }
  const std::string& FilterText() const { return filter_; }
  size_t VisibleCount() const;
  ItemPtr VisibleAt(size_t i) const;

 private:
  struct Match {
    int item;
    int score;
    std::vector<int> runes;  // matched code-point positions in FilterValue
  };
  Next<List> updateBrowsing(const KeyMsg& key) const;
  Next<List> updateFiltering(const KeyMsg& key) const;
  void refilter();
  void resetFilter();
  void moveTo(int index);
  int itemAreaHeight() const;
  std::string titleView() const;
  std::string statusView() const;
  std::string itemsView() const;
  std::string itemView(size_t visible_index) const;
  std::string paginationView() const;
  std::string helpView() const;

  std::shared_ptr<const std::vector<ItemPtr>> items_;
  std::vector<Match> matches_;  // used when a non-empty filter is active
  ItemDelegate delegate_;
  int width_ = 0;
  int height_ = 0;
  int index_ = 0;
  FilterState state_ = FilterState::Unfiltered;
  std::string filter_;
};

// Fuzzy match of `pattern` against `text` (case-insensitive subsequence). Returns the
// matched code-point positions and a score (higher is better), or nullopt.
struct FuzzyResult {
  int score = 0;
  std::vector<int> positions;
};
std::optional<FuzzyResult> FuzzyMatch(std::string_view pattern, std::string_view text);

}  // namespace torvane::ui::tui
