/*
 * Checks the text and the key handling of the plugin views: the scan and static tables, the
 * scrolling table and the browser. Helpers build plugin records and reduce rendered text to
 * separator columns or trimmed lines, so that layouts can be compared. Update returns a model
 * together with a command, so tests carry the returned model forward and run the command to learn
 * whether the view ends. The colour profile is shared by the whole process: the fixture sets plain
 * output before each test, and tests that need colours change it afterwards.
 */
#include "cmd/plugin_views.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/style.hpp"
#include "ui/text.hpp"

namespace torvane::cmd {
namespace {

using plugins::PluginInfo;
using ui::tui::KeyMsg;
using ui::tui::WindowSizeMsg;

// A negative command count leaves the list unset, while zero or more creates that many blank
// commands; the tables show just the number.
PluginInfo plugin(std::string name, std::string version, std::string author, std::string desc,
                  bool core, int commands, int year = 2025, int month = 3, int day = 7) {
  PluginInfo p;
  p.name = std::move(name);
  p.version = std::move(version);
  p.author = std::move(author);
  p.description = std::move(desc);
  p.is_core = core;
  p.installed_at.year = year;
  p.installed_at.month = month;
  p.installed_at.day = day;
  if (commands >= 0) p.commands = std::vector<plugins::Command>(static_cast<size_t>(commands));
  return p;
}

std::vector<PluginInfo> samples() {
  // The first plugin fits its columns. The second is too long in name, version, author and
  // description for the framed tables, and its unset command list must show as 0.
  return {plugin("jq", "1.7.1", "jqlang", "Command-line JSON processor", true, 2),
          plugin("a-fifteen-byte1", "1.0.0-beta.1", "an-author-with-a-very-long-name",
                 std::string(45, 'd'), false, -1, 2024, 12, 31)};
}

// Display columns of every occurrence of any of `marks` in a line.
std::vector<int> columnsOf(const std::string& line, std::initializer_list<std::string> marks) {
  // Colour codes take no room on screen, so they go before anything is measured.
  std::string plain = ui::StripAnsi(line);
  std::vector<int> cols;
  for (size_t i = 0; i < plain.size(); ++i) {
    for (const auto& m : marks) {
      if (plain.compare(i, m.size(), m) == 0) {
        // Turns a byte offset into a screen column by measuring the text before it. In "│ é │" the
        // second bar is at byte 7 but in column 4, and the result is 0 and 4.
        cols.push_back(ui::DisplayWidth(plain.substr(0, i)));
      }
    }
  }
  return cols;
}

// Drops the blanks that pad lines to the view's width, so expected texts need no invisible line
// ends. A line of blanks becomes empty.
std::string trimmed(const std::string& view) {
  std::string out;
  for (auto& line : ui::SplitLines(view)) {
    size_t end = line.find_last_not_of(' ');
    out += line.substr(0, end == std::string::npos ? 0 : end + 1);
    out += '\n';
  }
  return out;
}

// A command is a function that yields an optional message, so it has to be run to see what it asks
// for. An empty command, or one without a message, does not quit.
bool quits(const ui::tui::Cmd& cmd) {
  if (!cmd) return false;
  auto msg = cmd();
  return msg && std::holds_alternative<ui::tui::QuitMsg>(*msg);
}

class PluginViews : public ::testing::Test {
 protected:
  void SetUp() override { ui::SetOutputProfile(ui::ColorProfile::Ascii); }
};

TEST_F(PluginViews, CutCountsBytesAndNeverSplitsACharacter) {
  // The limit includes the dots: 14 bytes fit as they are, while 15 keep their first 11 plus three
  // dots.
  EXPECT_EQ(cutText("exactly-14-byt", 14), "exactly-14-byt");
  EXPECT_EQ(cutText("a-fifteen-byte1", 14), "a-fifteen-b...");
  EXPECT_EQ(cutText(std::string(39, 'x'), 38), std::string(35, 'x') + "...");
  EXPECT_EQ(cutText(std::string(38, 'x'), 38), std::string(38, 'x'));
  // "é" is two bytes: the cut backs up to the start of the character it would split.
  EXPECT_EQ(cutText("ééééééé", 10), "ééé...");
  // Six bytes fit, since the "é" counts as two. One more letter leaves three bytes of text before
  // the dots.
  EXPECT_EQ(cutText("abcdé", 6), "abcdé");
  EXPECT_EQ(cutText("abcdéf", 6), "abc...");
}

TEST_F(PluginViews, ScanTableWithoutColours) {
  // Cells are cut at 14, 10, 21 and 44 bytes for name, version, author and description. Each of
  // these columns is four wider than its limit, with one blank before the longest cell and three
  // after: 18 for the name.
  EXPECT_EQ(pluginScanTable(samples()),
            "╭──────────────────┬──────────────┬─────────────────────────┬─────────────────────────"
            "───────────────────────┬────────┬────────╮\n"
            "│ NAME             │ VERSION      │ AUTHOR                  │ DESCRIPTION             "
            "                       │ CORE   │ CMDS   │\n"
            "├──────────────────┼──────────────┼─────────────────────────┼─────────────────────────"
            "───────────────────────┼────────┼────────┤\n"
            "│ jq               │ 1.7.1        │ jqlang                  │ Command-line JSON "
            "processor                    │  ✓     │ 2      │\n"
            "│ a-fifteen-b...   │ 1.0.0-b...   │ an-author-with-a-v...   │ "
            "ddddddddddddddddddddddddddddddddddddddddd...   │        │ 0      │\n"
            "╰──────────────────┴──────────────┴─────────────────────────┴─────────────────────────"
            "───────────────────────┴────────┴────────╯\n");
}

TEST_F(PluginViews, StaticTableWithoutColours) {
  // Author and description are cut shorter than in the scan table, at 18 and 38 bytes, and an
  // install date is added. Month and day are padded with zeros: 2025, 3 and 7 give 2025-03-07.
  EXPECT_EQ(staticPluginTable(samples()),
            "\n"
            "\n"
            "  📦 INSTALLED PLUGINS  \n"
            "\n"
            "   Total: 2 plugin(s)\n"
            "\n"
            "\n"
            "╭──────────────────┬──────────────┬──────────────────────┬────────────────────────────"
            "──────────────┬────────┬──────────────┬────────╮\n"
            "│  NAME            │  VERSION     │  AUTHOR              │  DESCRIPTION               "
            "              │  CORE  │  INSTALLED   │  CMDS  │\n"
            "├──────────────────┼──────────────┼──────────────────────┼────────────────────────────"
            "──────────────┼────────┼──────────────┼────────┤\n"
            "│ jq               │ 1.7.1        │ jqlang               │ Command-line JSON "
            "processor              │  ✓     │ 2025-03-07   │ 2      │\n"
            "│ a-fifteen-b...   │ 1.0.0-b...   │ an-author-with-...   │ "
            "ddddddddddddddddddddddddddddddddddd...   │        │ 2024-12-31   │ 0      │\n"
            "╰──────────────────┴──────────────┴──────────────────────┴────────────────────────────"
            "──────────────┴────────┴──────────────┴────────╯\n"
            "\n"
            "   💡 Tip: Use 'torvane <plugin-name> <args>' to run a plugin command\n"
            "\n");
}

TEST_F(PluginViews, SeparatorsStayUnderTheTopJunctionsWithAndWithoutColours) {
  std::vector<PluginInfo> many = samples();
  // Bytes, characters and screen columns differ in this row: "ü" is two bytes in one column, "作"
  // three bytes in two, and the emoji four bytes in two. Padding by bytes or by characters would
  // push the separators out of line.
  many.push_back(plugin("ünïcödé-nämé-lönger", "v", "作者作者作者作者作者作者",
                        "🦫🦫🦫🦫🦫🦫🦫🦫🦫🦫🦫🦫🦫🦫🦫", true, 12));
  for (auto profile :
       {ui::ColorProfile::Ascii, ui::ColorProfile::ANSI, ui::ColorProfile::TrueColor}) {
    ui::SetOutputProfile(profile);
    for (const std::string& table : {pluginScanTable(many), staticPluginTable(many)}) {
      auto lines = ui::SplitLines(table);
      // The static table has a title above its frame, so the search for the top border cannot
      // assume the first line.
      size_t top = 0;
      while (top < lines.size() && lines[top].find("╭") == std::string::npos) ++top;
      ASSERT_LT(top, lines.size());
      std::vector<int> want = columnsOf(lines[top], {"╭", "┬", "╮"});
      // The frame ends at the first empty line, which keeps the tip below the static table out of
      // the check.
      for (size_t i = top + 1; i < lines.size() && !lines[i].empty(); ++i) {
        // Rules between rows contain no vertical bar and are skipped.
        if (lines[i].find("│") == std::string::npos) continue;
        // Comparing the whole list also catches a missing or an extra separator.
        EXPECT_EQ(columnsOf(lines[i], {"│"}), want)
            << "profile " << static_cast<int>(profile) << " line " << i << ": " << lines[i];
      }
    }
  }
}

TEST_F(PluginViews, RowsAlternateColours) {
  ui::SetOutputProfile(ui::ColorProfile::TrueColor);
  auto scan = ui::SplitLines(pluginScanTable(samples()));
  // Author cells carry only the row colour: even rows #E2E8F0, odd rows #CBD5E1.
  EXPECT_NE(scan[3].find("\x1b[38;2;226;232;240mjqlang\x1b[0m"), std::string::npos) << scan[3];
  EXPECT_NE(scan[4].find("\x1b[38;2;203;213;225man-author-with-a-v...\x1b[0m"), std::string::npos);
  // The name is styled first, then wrapped in the row style.
  EXPECT_NE(scan[3].find("\x1b[38;2;226;232;240m\x1b[1;38;2;96;165;250mjq\x1b[0m\x1b[0m"),
            std::string::npos);
  // The blanks beside the check mark are inside its style.
  EXPECT_NE(scan[3].find("\x1b[1;38;2;16;185;129m ✓ \x1b[0m"), std::string::npos);
  EXPECT_NE(scan[0].find("\x1b[38;2;71;85;105m╭"), std::string::npos);

  auto stat = ui::SplitLines(staticPluginTable(samples()));
  std::string even_bg = "48;2;15;23;42m";
  std::string odd_bg = "48;2;30;41;59m";
  // Each row must carry its own background and none of the other's, so a style leaking from row to
  // row would fail.
  EXPECT_NE(stat[10].find(even_bg), std::string::npos);
  EXPECT_EQ(stat[10].find(odd_bg), std::string::npos);
  EXPECT_NE(stat[11].find(odd_bg), std::string::npos);
  EXPECT_EQ(stat[11].find(even_bg), std::string::npos);
}

TEST_F(PluginViews, InteractiveTable) {
  // No window size has been sent yet, so the table shows all its rows at their natural width.
  // Unlike the framed tables, it keeps the 15-byte name and the 12-byte version whole.
  auto model = newPluginTableModel(samples());
  std::string view = model.View();
  auto lines = ui::SplitLines(view);
  ASSERT_EQ(lines.size(), 13u) << view;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "📦 Installed Plugins");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Total: 2 plugin(s)");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6],
            " NAME             VERSION       AUTHOR                DESCRIPTION               "
            "                CORE    INSTALLED     CMDS   ");
  // The rule is built in a loop because "─" takes three bytes in UTF-8 and the fill constructor of
  // std::string repeats a single char.
  EXPECT_EQ(
      lines[7], std::string() + [] {
        std::string s;
        for (int i = 0; i < 125; ++i) s += "─";
        return s;
      }());
  EXPECT_EQ(lines[8],
            " jq               1.7.1         jqlang                Command-line JSON processo"
            "r               ✓       2025-03-07    2      ");
  // The table shortens cells wider than their column; the description was cut at 38 bytes.
  EXPECT_EQ(lines[9],
            " a-fifteen-byte1  1.0.0-beta.1  an-author-with-a-ve…  dddddddddddddddddddddddddd"
            "ddddddddd...            2024-12-31    0      ");
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "↑/↓: navigate • q/esc: quit • enter: close");
  EXPECT_EQ(lines[12], "");

  for (const char* k : {"q", "esc", "enter", "ctrl+c"}) {
    // Enter closes this view just as q does; there is nothing to choose here.
    EXPECT_TRUE(quits(model.Update(KeyMsg{k}).second)) << k;
  }
  auto moved = model.Update(KeyMsg{"down"});
  EXPECT_FALSE(quits(moved.second));
  EXPECT_EQ(moved.first.table.Cursor(), 1);
  EXPECT_EQ(moved.first.Update(KeyMsg{"up"}).first.table.Cursor(), 0);

  // The profile is switched after the plain checks above, which would fail on escape codes.
  ui::SetOutputProfile(ui::ColorProfile::TrueColor);
  auto colored = ui::SplitLines(moved.first.View());
  // A match at position 0 means the row starts with the highlight, its leading blank included.
  EXPECT_EQ(colored[9].rfind("\x1b[1;38;5;229;48;5;57m a-fifteen", 0), 0u) << colored[9];
  // The first row lost the highlight when the cursor moved down, and ordinary rows carry no colour
  // codes.
  EXPECT_EQ(colored[8].find("\x1b["), std::string::npos);
}

// 200 plugins in a 40-line terminal: the table scrolls inside the window and the highlighted
// row stays on screen, the title and the help with it.
TEST_F(PluginViews, InteractiveTableScrollsWithinTheWindow) {
  std::vector<PluginInfo> many;
  many.reserve(200);
  for (int i = 0; i < 200; ++i) {
    // Three digits give the names equal length, so none is the start of another and the searches
    // below find one row.
    many.push_back(plugin(fmt::format("plugin-{:03d}", i), "1.0", "a", "d", false, 1));
  }
  auto model = newPluginTableModel(many).Update(WindowSizeMsg{130, 40}).first;
  // The cursor starts on row 0, so 150 presses put it on row 150, far below the first screenful.
  for (int i = 0; i < 150; ++i) model = model.Update(KeyMsg{"down"}).first;
  EXPECT_EQ(model.table.Cursor(), 150);
  std::string view = model.View();
  auto lines = ui::SplitLines(view);
  // The limit covers the whole view with title and help, not just the rows.
  EXPECT_LE(lines.size(), 40u) << view;
  EXPECT_EQ(lines[1], "📦 Installed Plugins");
  EXPECT_NE(view.find(" plugin-150 "), std::string::npos) << view;
  // The first row must have scrolled away; a table that printed every row would still show it.
  EXPECT_EQ(view.find(" plugin-000 "), std::string::npos) << view;
  EXPECT_NE(view.find("↑/↓: navigate"), std::string::npos) << view;

  // A taller window shows more rows; the highlighted one stays visible.
  auto tall = model.Update(WindowSizeMsg{130, 100}).first;
  EXPECT_GT(ui::SplitLines(tall.View()).size(), lines.size());
  EXPECT_NE(tall.View().find(" plugin-150 "), std::string::npos);
}

// A narrow terminal: every table fits its width, names stay whole, long descriptions end with
// "…" and the columns still line up. A wide one changes nothing.
TEST_F(PluginViews, TablesFitTheTerminalWidth) {
  const std::string long_desc =
      "Removes clutter from Kubernetes manifests so that they are easier to read and compare";
  // The last name mixes wide and narrow characters: "漢字-tool" is 11 bytes but 9 columns.
  std::vector<PluginInfo> list = {
      plugin("jq", "1.7.1", "jqlang", "Command-line JSON processor", true, 2),
      plugin("kubectl-neat", "2.0.0", "itaysk", long_desc, false, 1),
      plugin("漢字-tool", "0.1", "作者", "说明说明说明说明说明说明说明说明说明说明说明", false, 3)};
  for (int width : {60, 80}) {
    auto interactive = newPluginTableModel(list).Update(WindowSizeMsg{width, 40}).first;
    // The framed tables take the width as an argument, the interactive one learns it from the
    // window message.
    const std::pair<std::string, std::string> views[] = {{"scan", pluginScanTable(list, width)},
                                                         {"static", staticPluginTable(list, width)},
                                                         {"interactive", interactive.View()}};
    for (const auto& [what, view] : views) {
      SCOPED_TRACE(fmt::format("{} at {} columns", what, width));
      // Filled at the top border, which comes before any row. The interactive table has no
      // vertical bars, so for it the width is what counts.
      std::vector<int> junctions;
      for (const auto& line : ui::SplitLines(view)) {
        bool table_line =
            line.find("│") != std::string::npos || line.find("─") != std::string::npos;
        if (what != "interactive" && !table_line) continue;  // prose lines wrap like any text
        EXPECT_LE(ui::DisplayWidth(line), width) << line;
        if (line.find("╭") != std::string::npos) junctions = columnsOf(line, {"╭", "┬", "╮"});
        if (line.find("│") != std::string::npos) {
          EXPECT_EQ(columnsOf(line, {"│"}), junctions) << line;
        }
      }
      // The blanks on both sides show that the name was neither cut nor run into its neighbour.
      for (const char* name : {" jq ", " kubectl-neat ", " 漢字-tool "}) {
        EXPECT_NE(view.find(name), std::string::npos) << view;
      }
      // The long description is cut; the last column is still there: each row ends with its
      // command count.
      for (const auto& line : ui::SplitLines(view)) {
        if (line.find("kubectl-neat") != std::string::npos) {
          EXPECT_NE(line.find("…"), std::string::npos) << line;
          // "compare" is the last word of the description, so finding it would mean the text was
          // not shortened.
          EXPECT_EQ(line.find("compare"), std::string::npos) << line;
          // find_last_not_of looks at single bytes, here the blank and the three bytes of the bar.
          // It therefore stops at the last digit of the row, whether or not the table has a frame.
          EXPECT_EQ(line.substr(line.find_last_not_of(" │"), 1), "1") << line;
        }
        if (line.find("漢字-tool") != std::string::npos) {
          EXPECT_EQ(line.substr(line.find_last_not_of(" │"), 1), "3") << line;
        }
      }
    }
  }

  // At 300 columns there is room to spare, and the text must equal that of a call without a width.
  EXPECT_EQ(pluginScanTable(list, 300), pluginScanTable(list));
  EXPECT_EQ(staticPluginTable(list, 300), staticPluginTable(list));
  EXPECT_EQ(newPluginTableModel(list).Update(WindowSizeMsg{300, 40}).first.View(),
            newPluginTableModel(list).View());
}

class Browser : public PluginViews {
 protected:
  // The directory need not exist, because open() hands the plugin list to the model directly.
  Browser() : manager_("/nonexistent") {}
  PluginBrowserModel open(int width = 44, int height = 16) {
    // This list is gone when open() returns, yet tests read the chosen plugin later, so the model
    // must not point into it.
    std::vector<PluginInfo> list = {
        plugin("jq", "1.7", "a", "Command-line JSON processor", true, 1),
        plugin("xh", "0.2", "b", "Friendly HTTP client", false, 1)};
    auto m = newPluginBrowserModel(manager_, list);
    return m.Update(WindowSizeMsg{width, height}).first;
  }
  // Sends the keys in order and drops the commands, so a key that quits would not stop the ones
  // after it.
  static PluginBrowserModel press(PluginBrowserModel m, const std::vector<std::string>& keys) {
    for (const auto& k : keys) m = m.Update(KeyMsg{k}).first;
    return m;
  }
  plugins::PluginManager manager_;
};

TEST_F(Browser, ListsPluginsWithTheirDescriptions) {
  auto m = open();
  // The list gets the window less four columns and two lines: 44 by 16 becomes 40 by 14.
  EXPECT_EQ(m.list.Width(), 40);
  EXPECT_EQ(m.list.Height(), 14);
  // The list draws the first 14 lines, ending with its own key help; the last three are the
  // browser's help block.
  EXPECT_EQ(trimmed(m.View()),
            "  📦 TORVANE Plugin Browser\n"
            "  2 items\n"
            "\n"
            "│ jq\n"
            "│ Command-line JSON processor\n"
            "\n"
            "  xh\n"
            "  Friendly HTTP client\n"
            "\n"
            "\n"
            "\n"
            "\n"
            "\n"
            "  ↑/k up • ↓/j down • / filter • q quit\n"
            "\n"
            "  ↑/↓: navigate • /: filter • enter: execute • q/esc: quit\n"
            "\n");
}

TEST_F(Browser, EnterChoosesTheHighlightedPlugin) {
  auto m = press(open(), {"down"});
  auto [chosen, cmd] = m.Update(KeyMsg{"enter"});
  EXPECT_TRUE(quits(cmd));
  // Asserted first, since a null pointer would crash the checks below.
  ASSERT_NE(chosen.selected, nullptr);
  EXPECT_EQ(chosen.selected->name, "xh");
  EXPECT_EQ(chosen.selected->version, "0.2");
  // A choice ends the view as well, but leaves quitting false; that is how it differs from leaving
  // without one.
  EXPECT_FALSE(chosen.quitting);
}

TEST_F(Browser, FilterThenEnterRunsTheMatch) {
  // The slash opens the filter and "x" leaves one match. A single enter then chooses it, without
  // first confirming the filter.
  auto m = press(open(), {"/", "x"});
  EXPECT_NE(trimmed(m.View()).find("Filter: x"), std::string::npos);
  auto [chosen, cmd] = m.Update(KeyMsg{"enter"});
  EXPECT_TRUE(quits(cmd));
  ASSERT_NE(chosen.selected, nullptr);
  EXPECT_EQ(chosen.selected->name, "xh");

  // Descriptions are not searched: "HTTP" matches no name.
  auto none = press(open(), {"/", "H", "T", "T", "P"});
  EXPECT_EQ(none.list.VisibleCount(), 0u);
  // With no row left, enter still ends the view but selects nothing, so a caller has to expect a
  // null selection.
  auto [nothing, cmd2] = none.Update(KeyMsg{"enter"});
  EXPECT_TRUE(quits(cmd2));
  EXPECT_EQ(nothing.selected, nullptr);
}

TEST_F(Browser, QuitKeysEndTheViewUnlessTheFilterIsBeingTyped) {
  struct Case {
    std::vector<std::string> before;
    std::string key;
  };
  // Ctrl+c quits even while a filter is being typed. In the last case esc closes the filter first,
  // so the q after it is a command again.
  const Case cases[] = {
      {{}, "q"}, {{}, "esc"}, {{}, "ctrl+c"}, {{"/", "j"}, "ctrl+c"}, {{"/", "j", "esc"}, "q"}};
  for (const auto& c : cases) {
    auto [done, cmd] = press(open(), c.before).Update(KeyMsg{c.key});
    EXPECT_TRUE(quits(cmd)) << c.key;
    EXPECT_TRUE(done.quitting) << c.key;
    EXPECT_EQ(done.selected, nullptr);
    // Once quitting is set the view is empty.
    EXPECT_EQ(done.View(), "");
  }
}

// Typing a name with a "q" in it: the q is text; esc leaves the filter, a second esc quits.
TEST_F(Browser, EveryPrintableKeyIsFilterText) {
  auto m = press(open(), {"/", "q", "j"});
  EXPECT_FALSE(m.quitting);
  EXPECT_EQ(m.list.FilterText(), "qj");
  auto [left, cmd] = m.Update(KeyMsg{"esc"});
  EXPECT_FALSE(quits(cmd));
  EXPECT_FALSE(left.quitting);
  // Leaving the filter with esc also clears it, so the full list is back.
  EXPECT_EQ(left.list.State(), ui::tui::FilterState::Unfiltered);
  auto [done, cmd2] = left.Update(KeyMsg{"esc"});
  EXPECT_TRUE(quits(cmd2));
  EXPECT_TRUE(done.quitting);
}

TEST_F(Browser, ResizeFollowsTheWindowLessTheFrame) {
  // A second size message replaces the first: 100 by 30 gives 96 by 28, with nothing kept from the
  // earlier 44 by 16.
  auto m = open().Update(WindowSizeMsg{100, 30}).first;
  EXPECT_EQ(m.list.Width(), 96);
  EXPECT_EQ(m.list.Height(), 28);
  auto lines = ui::SplitLines(m.View());
  EXPECT_EQ(lines.size(), 31u);  // 28 list lines and the help block of three
}

TEST_F(Browser, DelegateColours) {
  ui::SetOutputProfile(ui::ColorProfile::TrueColor);
  auto lines = ui::SplitLines(open().View());
  // The highlighted plugin has a coloured bar on both its lines, with the name in bold. Only the
  // start of each line is compared, so padding after the text does not matter.
  EXPECT_EQ(lines[3].rfind("\x1b[38;2;59;130;246m│\x1b[0m \x1b[1;38;2;96;165;250mjq\x1b[0m", 0), 0u)
      << lines[3];
  EXPECT_EQ(lines[4].rfind("\x1b[38;2;59;130;246m│\x1b[0m \x1b[38;2;147;197;253mCommand", 0), 0u)
      << lines[4];
  // A plugin that is not highlighted has two plain blanks where the bar would be, which keeps the
  // names aligned.
  EXPECT_EQ(lines[6].rfind("  \x1b[38;2;226;232;240mxh\x1b[0m", 0), 0u) << lines[6];
  EXPECT_EQ(lines[7].rfind("  \x1b[38;2;148;163;184mFriendly", 0), 0u) << lines[7];
}

}  // namespace
}  // namespace torvane::cmd
