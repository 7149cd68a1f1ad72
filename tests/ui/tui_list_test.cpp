/*
 * Drives the List and Table models with key messages and compares the views they draw as text.
 * Update returns the new model together with an optional command, so the tests chain the returned
 * copies and can try several keys from one state. The output profile is shared state, which the
 * list tests set in their fixture and the table tests set themselves. Width and height decide
 * pages, cuts and scrolling, so the expected texts hold for the given sizes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/style.hpp"
#include "ui/text.hpp"
#include "ui/tui/list.hpp"
#include "ui/tui/table.hpp"

namespace torvane::ui::tui {
namespace {

struct Fruit : ListItem {
  Fruit(std::string n, std::string d) : name(std::move(n)), desc(std::move(d)) {}
  std::string Title() const override { return name; }
  std::string Description() const override { return desc; }
  std::string FilterValue() const override { return name; }
  std::string name, desc;
};

// The view with trailing blanks removed from every line.
std::string trimmed(const std::string& view) {
  std::string out;
  for (auto& line : SplitLines(view)) {
    size_t end = line.find_last_not_of(' ');
    out += line.substr(0, end == std::string::npos ? 0 : end + 1);
    out += '\n';
  }
  return out;
}

// Takes the model by value, so the caller's copy keeps its state. Commands that Update returns are
// dropped; a test that needs one calls Update itself.
template <typename M>
M press(M model, std::initializer_list<std::string> keys) {
  for (const auto& k : keys) model = model.Update(KeyMsg{k}).first;
  return model;
}

// Runs the command to see its message; an empty command, or one that yields no message, counts as
// not quitting.
bool quits(const Cmd& cmd) {
  if (!cmd) return false;
  auto msg = cmd();
  return msg && std::holds_alternative<QuitMsg>(*msg);
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { SetOutputProfile(ColorProfile::Ascii); }
  List fruits(int width = 30, int height = 14) {
    List l({std::make_shared<Fruit>("alpha", "first"), std::make_shared<Fruit>("beta", "second"),
            std::make_shared<Fruit>("gamma", "third")},
           ItemDelegate{}, width, height);
    l.title = "Fruits";
    return l;
  }
};

TEST_F(ListTest, LaysOutTitleStatusItemsPaginationAndHelp) {
  List l = fruits();
  EXPECT_EQ(l.PerPage(), 2);  // 14 lines less 7 of chrome, three lines per item
  // The bar marks the selected item. Three items at two per page need two pages, hence the two
  // dots.
  EXPECT_EQ(trimmed(l.View()),
            "   Fruits\n"
            "\n"
            "  3 items\n"
            "\n"
            "│ alpha\n"
            "│ first\n"
            "\n"
            "  beta\n"
            "  second\n"
            "\n"
            "\n"
            "  ••\n"
            "\n"
            "  ↑/k up • ↓/j down • / filter • q quit\n");
  EXPECT_EQ(SplitLines(l.View()).size(), 14u);
}

TEST_F(ListTest, CursorMovesAcrossPagesAndStopsAtTheEnds) {
  List l = press(fruits(), {"down", "down"});
  // Items and pages count from zero: two items fill page 0, so the third is index 2 on page 1.
  EXPECT_EQ(l.Index(), 2);
  EXPECT_EQ(l.Page(), 1);
  EXPECT_EQ(l.SelectedItem()->Title(), "gamma");
  std::string view = trimmed(l.View());
  EXPECT_NE(view.find("│ gamma\n│ third\n"), std::string::npos) << view;
  EXPECT_EQ(view.find("alpha"), std::string::npos);
  EXPECT_EQ(press(l, {"j"}).Index(), 2);
  EXPECT_EQ(press(l, {"home"}).Index(), 0);
  EXPECT_EQ(press(l, {"k", "k", "k", "up"}).Index(), 0);
  EXPECT_EQ(press(fruits(), {"G"}).Index(), 2);
  EXPECT_EQ(press(fruits(), {"right"}).Page(), 1);
  EXPECT_EQ(press(fruits(), {"right", "left"}).Page(), 0);
}

TEST_F(ListTest, FilteringByFilterValue) {
  List l = press(fruits(), {"/"});
  EXPECT_EQ(l.State(), FilterState::Filtering);
  EXPECT_NE(trimmed(l.View()).find("Filter:"), std::string::npos);

  l = press(l, {"m"});
  EXPECT_EQ(l.VisibleCount(), 1u);  // only "gamma" has an "m"
  EXPECT_EQ(l.SelectedItem()->Title(), "gamma");
  std::string view = trimmed(l.View());
  EXPECT_NE(view.find("Filter: m"), std::string::npos) << view;
  EXPECT_NE(view.find("1 item • 2 filtered"), std::string::npos) << view;
  EXPECT_NE(view.find("enter apply filter • esc cancel"), std::string::npos) << view;

  // The filtering state in l stays as it is for the checks further down; enter and esc act on
  // copies.
  List applied = press(l, {"enter"});
  EXPECT_EQ(applied.State(), FilterState::FilterApplied);
  EXPECT_NE(trimmed(applied.View()).find("“m” 1 item • 2 filtered"), std::string::npos);
  EXPECT_NE(trimmed(applied.View()).find("esc clear filter"), std::string::npos);
  List cleared = press(applied, {"esc"});
  EXPECT_EQ(cleared.State(), FilterState::Unfiltered);
  EXPECT_EQ(cleared.VisibleCount(), 3u);

  // Backspace widens the match again; esc while typing drops the filter.
  EXPECT_EQ(press(l, {"backspace"}).VisibleCount(), 3u);
  EXPECT_EQ(press(l, {"esc"}).State(), FilterState::Unfiltered);
  // Nothing matched: no selection, and the status says so.
  List none = press(l, {"z"});
  EXPECT_EQ(none.VisibleCount(), 0u);
  EXPECT_EQ(none.SelectedItem(), nullptr);
  EXPECT_NE(trimmed(none.View()).find("Nothing matched"), std::string::npos);
}

TEST_F(ListTest, FuzzyMatchesRankTighterMatchesFirst) {
  List l({std::make_shared<Fruit>("xaxbx", ""), std::make_shared<Fruit>("abc", ""),
          std::make_shared<Fruit>("ABX", "")},
         ItemDelegate{}, 30, 30);
  // "abc" and "ABX" hold the two letters side by side at the start, "xaxbx" has one between them
  // and so comes last. Case is ignored, or "ABX" would not match.
  l = press(l, {"/", "a", "b"});
  ASSERT_EQ(l.VisibleCount(), 3u);
  EXPECT_EQ(l.VisibleAt(0)->Title(), "abc");
  EXPECT_EQ(l.VisibleAt(1)->Title(), "ABX");
  EXPECT_EQ(l.VisibleAt(2)->Title(), "xaxbx");
  // The letters must occur in order, and "abc" has no "a" after its "b".
  EXPECT_FALSE(FuzzyMatch("ba", "abc"));
}

TEST_F(ListTest, QuitKeysAndOtherMessages) {
  EXPECT_TRUE(quits(fruits().Update(KeyMsg{"q"}).second));
  EXPECT_TRUE(quits(fruits().Update(KeyMsg{"ctrl+c"}).second));
  // Esc quits here because no filter is set; with one applied it clears the filter instead.
  EXPECT_TRUE(quits(fruits().Update(KeyMsg{"esc"}).second));
  // While filtering, "q" is text.
  auto typing = press(fruits(), {"/"}).Update(KeyMsg{"q"});
  EXPECT_FALSE(quits(typing.second));
  EXPECT_EQ(typing.first.FilterText(), "q");
  EXPECT_FALSE(fruits().Update(WindowSizeMsg{80, 24}).second);
}

TEST_F(ListTest, EmptyAndUnsizedLists) {
  List empty({}, ItemDelegate{}, 30, 10);
  EXPECT_NE(trimmed(empty.View()).find("No items"), std::string::npos);
  EXPECT_EQ(empty.SelectedItem(), nullptr);
  // With no size there is no room for an item, so none is drawn.
  List unsized = fruits(0, 0);
  EXPECT_EQ(unsized.View().find("alpha"), std::string::npos);
}

TEST_F(ListTest, LongTitlesAreCutToTheWidth) {
  List l({std::make_shared<Fruit>("a-very-long-title-indeed", "d")}, ItemDelegate{}, 12, 12);
  // The bar and a space take two of the twelve cells; nine characters and "…" fill the other ten.
  EXPECT_NE(l.View().find("│ a-very-lo…"), std::string::npos) << l.View();
}

TEST(Table, RendersHeaderRowsAndHighlight) {
  SetOutputProfile(ColorProfile::TrueColor);
  // Each cell gets one blank on both sides, so the view is 5 + 2 + 3 + 2 = 12 wide. The header,
  // its border and both rows make four lines, the given height.
  Table t({{"NAME", 5}, {"V", 3}}, {{"jq", "1.6"}, {"verylongname", "2"}}, 4, true);
  t.styles.header =
      t.styles.header.SetBorder(NormalBorder()).BorderSides(false, false, true, false);
  t.styles.header = t.styles.header.Bold(false);
  t.styles.selected = Style().Bold().Foreground("229").Background("57");
  EXPECT_EQ(t.View(),
            " NAME   V   \n"
            "────────────\n"
            "\x1b[1;38;5;229;48;5;57m jq     1.6 \x1b[0m\n"
            " very…  2   ");
  Table moved = t.Update(KeyMsg{"down"}).first;
  EXPECT_EQ(moved.Cursor(), 1);
  EXPECT_EQ(SplitLines(moved.View())[2], " jq     1.6 ");
  EXPECT_EQ(moved.Update(KeyMsg{"down"}).first.Cursor(), 1);
  EXPECT_EQ(moved.Update(KeyMsg{"g"}).first.Cursor(), 0);
}

TEST(Table, ScrollsToKeepTheCursorVisible) {
  SetOutputProfile(ColorProfile::Ascii);
  Table t({{"N", 1}}, {{"a"}, {"b"}, {"c"}, {"d"}}, 3, true);  // one header line, two rows
  EXPECT_EQ(t.View(), " N \n a \n b ");
  // Two steps put the cursor on "c", below the two visible rows, so the view scrolls by one.
  t = press(t, {"j", "j"});
  EXPECT_EQ(t.View(), " N \n b \n c ");
  t = press(t, {"end"});
  EXPECT_EQ(t.View(), " N \n c \n d ");
  t = press(t, {"home"});
  EXPECT_EQ(t.View(), " N \n a \n b ");
  Table unfocused({{"N", 1}}, {{"a"}, {"b"}}, 3, false);
  EXPECT_EQ(unfocused.Update(KeyMsg{"down"}).first.Cursor(), 0);
}

}  // namespace
}  // namespace torvane::ui::tui
