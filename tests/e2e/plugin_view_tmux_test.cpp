// End to end in a real terminal (tmux): the plugin browser and the interactive plugin table.
#include <fmt/core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "e2e/plugin_view_fixture.hpp"
#include "e2e/ui_tmux.hpp"
#include "fmt/format.h"
#include "support/process.hpp"
#include "ui/text.hpp"

namespace torvane::testing {
namespace {

// Whether the row that shows `name` carries the interactive table's highlight (background 57).
bool highlighted(const std::string& coloured, const std::string& name) {
  size_t at = coloured.find(" " + name + " ");
  if (at == std::string::npos) return false;
  size_t line = coloured.rfind('\n', at);
  std::string before = coloured.substr(line == std::string::npos ? 0 : line, at - line);
  return before.find("48;5;57") != std::string::npos;
}

// The screen's lines, trailing blanks removed.
std::vector<std::string> screenLines(const std::string& screen) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < screen.size()) {
    size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Index of the first line holding `needle`, or -1.
int lineOf(const std::vector<std::string>& lines, const std::string& needle) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

class PluginViewTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PluginPackages::Build(); }
  static void TearDownTestSuite() { PluginPackages::Release(); }

  void install(const std::string& name, const std::string& description) {
    PluginPackages::Meta meta;
    meta.description = description;
    PluginPackages::Install(home_.path(), name, meta);
  }

  // Runs `torvane <args>` in a terminal, then prints its status and keeps the pane open.
  // The terminal settings before and after are saved for comparison.
  std::unique_ptr<Tmux> start(const std::string& args, int width = 100, int height = 30) {
    std::string script = home_ / "run.sh";
    // The program runs under its own pid, written to "pid" by the shell it replaces.
    WriteFileOrDie(script, "stty -g > '" + home_ / "stty.before" + "'\n" +
                               "sh -c 'echo $$ > \"$0\"; exec \"$@\"' '" + home_ / "pid" + "' " +
                               "env -u CI -u GITHUB_ACTIONS -u JENKINS_URL -u BUILDKITE -u "
                               "NO_COLOR -u CLICOLOR -u CLICOLOR_FORCE HOME='" +
                               home_.path() + "' TERM=xterm-256color '" + TorvaneBin() + "' " +
                               args + "\n" + "echo \"EXIT=$?\"\n" + "stty -g > '" +
                               home_ / "stty.after" + "'\n" + "exec sleep 600\n");
    auto t = std::make_unique<Tmux>(width, height, "sh '" + script + "'");
    EXPECT_TRUE(t->Started());
    return t;
  }

  void expectRestored(Tmux& t) {
    ASSERT_TRUE(t.WaitFor([&](const std::string&) {
      return !ReadFileOrEmpty(home_ / "stty.after").empty();
    })) << t.Capture();
    EXPECT_EQ(ReadFileOrEmpty(home_ / "stty.after"), ReadFileOrEmpty(home_ / "stty.before"));
    EXPECT_EQ(t.Display("#{alternate_on}"), "0");
    EXPECT_EQ(t.Display("#{cursor_flag}"), "1");
  }

  TempDir home_;
};

TEST_F(PluginViewTerminal, BrowserRunsTheChosenPluginAfterLeavingTheAlternateScreen) {
  install("jq", "Command-line JSON processor");
  install("xh", "Friendly HTTP client");
  auto t = start("plugin");
  ASSERT_TRUE(t->WaitFor("Friendly HTTP client")) << t->Capture();
  std::string screen = t->Capture();
  EXPECT_NE(screen.find("📦 TORVANE Plugin Browser"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│ jq"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Command-line JSON processor"), std::string::npos);
  EXPECT_NE(screen.find("↑/↓: navigate • /: filter • enter: execute • q/esc: quit"),
            std::string::npos);
  EXPECT_EQ(t->Display("#{alternate_on}"), "1");

  t->Keys({"Down"});
  ASSERT_TRUE(t->WaitFor("│ xh")) << t->Capture();
  t->Keys({"Enter"});
  ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
  screen = t->Capture();
  EXPECT_NE(screen.find("PLUGIN-RAN xh\n"), std::string::npos) << screen;
  // The browser's frame is gone with the alternate screen.
  EXPECT_EQ(screen.find("Plugin Browser"), std::string::npos) << screen;
  expectRestored(*t);
}

TEST_F(PluginViewTerminal, BrowserQuitKeysRunNothing) {
  install("jq", "Command-line JSON processor");
  for (const std::string key : {"q", "Escape", "C-c"}) {
    auto t = start("plugin");
    ASSERT_TRUE(t->WaitFor("Command-line JSON processor")) << key << t->Capture();
    t->Keys({key});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << key << t->Capture();
    EXPECT_EQ(t->Capture().find("PLUGIN-RAN"), std::string::npos) << key;
    expectRestored(*t);
  }
}

TEST_F(PluginViewTerminal, BrowserFiltersByName) {
  install("jq", "Command-line JSON processor");
  install("xh", "Friendly HTTP client");
  install("yj", "YAML to JSON");
  auto t = start("plugin");
  ASSERT_TRUE(t->WaitFor("YAML to JSON")) << t->Capture();
  t->Keys({"/"});
  ASSERT_TRUE(t->WaitFor("Filter:")) << t->Capture();
  t->Literal("y");
  ASSERT_TRUE(t->WaitFor([](const std::string& s) {
    return s.find("Filter: y") != std::string::npos && s.find("jq") == std::string::npos;
  })) << t->Capture();
  std::string screen = t->Capture();
  EXPECT_NE(screen.find("yj"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("xh"), std::string::npos) << screen;
  t->Keys({"Enter"});
  ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
  EXPECT_NE(t->Capture().find("PLUGIN-RAN yj\n"), std::string::npos) << t->Capture();
  expectRestored(*t);
}

// "q" typed into the filter is text: a plugin whose name holds a q can be found and run. Esc
// leaves the filter, a second Esc leaves the browser.
TEST_F(PluginViewTerminal, BrowserFilterTakesQAsText) {
  install("jq", "Command-line JSON processor");
  install("xh", "Friendly HTTP client");
  auto t = start("plugin");
  ASSERT_TRUE(t->WaitFor("Friendly HTTP client")) << t->Capture();
  t->Keys({"/"});
  ASSERT_TRUE(t->WaitFor("Filter:")) << t->Capture();
  t->Literal("q");
  ASSERT_TRUE(t->WaitFor([](const std::string& s) {
    return s.find("Filter: q") != std::string::npos && s.find("xh") == std::string::npos;
  })) << t->Capture();
  t->Keys({"Enter"});
  ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
  EXPECT_NE(t->Capture().find("PLUGIN-RAN jq\n"), std::string::npos) << t->Capture();
  expectRestored(*t);

  auto again = start("plugin");
  ASSERT_TRUE(again->WaitFor("Friendly HTTP client")) << again->Capture();
  again->Keys({"/"});
  ASSERT_TRUE(again->WaitFor("Filter:")) << again->Capture();
  again->Keys({"q"});
  ASSERT_TRUE(again->WaitFor([](const std::string& s) {
    return s.find("Filter: q") != std::string::npos && s.find("xh") == std::string::npos;
  })) << again->Capture();
  again->Keys({"Escape"});
  ASSERT_TRUE(again->WaitFor([](const std::string& s) {
    return s.find("Filter:") == std::string::npos && s.find("jq") != std::string::npos &&
           s.find("xh") != std::string::npos;
  })) << again->Capture();
  again->Keys({"Escape"});
  ASSERT_TRUE(again->WaitFor("EXIT=0")) << again->Capture();
  EXPECT_EQ(again->Capture().find("PLUGIN-RAN"), std::string::npos) << again->Capture();
}

TEST_F(PluginViewTerminal, BrowserReflowsOnResize) {
  std::string long_desc(120, 'w');
  for (const char* name : {"p1", "p2", "p3", "p4", "p5", "p6"}) install(name, long_desc);
  auto t = start("plugin", 100, 30);
  ASSERT_TRUE(t->WaitFor("p6")) << t->Capture();
  // 100 columns: the list is 96 wide, descriptions are cut to 94 cells with "…".
  std::string screen = t->Capture();
  EXPECT_NE(screen.find(std::string(93, 'w') + "…"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("••"), std::string::npos) << "one page at 30 lines";

  t->Resize(60, 20);
  ASSERT_TRUE(t->WaitFor("••")) << t->Capture();  // 18 lines hold four items: two pages
  screen = t->Capture();
  EXPECT_NE(screen.find("  " + std::string(53, 'w') + "…"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(std::string(54, 'w')), std::string::npos) << screen;
  t->Keys({"q"});
  ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
  expectRestored(*t);
}

TEST_F(PluginViewTerminal, InteractiveTableHighlightsRowsAndCloses) {
  install("jq", "Command-line JSON processor");
  install("xh", "Friendly HTTP client");
  for (const std::string key : {"q", "Escape", "Enter", "C-c"}) {
    auto t = start("plugin list", 140, 30);
    ASSERT_TRUE(t->WaitFor("enter: close")) << key << t->Capture();
    std::string screen = t->Capture();
    EXPECT_NE(screen.find("📦 Installed Plugins"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Total: 2 plugin(s)"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" jq" + std::string(15, ' ') + "1.0.0"), std::string::npos) << screen;
    EXPECT_NE(screen.find("2025-03-07"), std::string::npos) << screen;
    EXPECT_EQ(t->Display("#{alternate_on}"), "0") << "drawn in place";

    EXPECT_TRUE(highlighted(t->Capture(true), "jq")) << t->Capture(true);
    EXPECT_FALSE(highlighted(t->Capture(true), "xh"));
    t->Keys({"Down"});
    ASSERT_TRUE(t->WaitFor([&](const std::string&) { return highlighted(t->Capture(true), "xh"); }))
        << t->Capture(true);
    EXPECT_FALSE(highlighted(t->Capture(true), "jq"));

    t->Keys({key});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << key << t->Capture();
    screen = t->Capture();
    EXPECT_EQ(screen.find("PLUGIN-RAN"), std::string::npos);
    // The table stays on the screen above the shell's next output.
    size_t table = screen.find("Total: 2 plugin(s)");
    EXPECT_NE(table, std::string::npos) << screen;
    EXPECT_LT(table, screen.find("EXIT=0"));
    expectRestored(*t);
  }
}

// 200 plugins in a 40-line terminal: moving down past the bottom scrolls the rows under a
// header that stays in place, the highlighted row is always on screen, and the last plugin can
// be reached.
TEST_F(PluginViewTerminal, InteractiveTableScrollsThrough200Plugins) {
  PluginPackages::Meta meta;
  meta.description = "one of many";
  meta.executable = "#!/bin/sh\n";
  for (int i = 0; i < 200; ++i)
    PluginPackages::Install(home_.path(), fmt::format("p{:03d}", i), meta);
  auto t = start("plugin list", 130, 40);
  ASSERT_TRUE(t->WaitFor("enter: close")) << t->Capture();
  auto lines = screenLines(t->Capture());
  const int title = lineOf(lines, "📦 Installed Plugins");
  const int header = lineOf(lines, " NAME ");
  ASSERT_GE(title, 0) << t->Capture();
  ASSERT_GT(header, title) << t->Capture();
  EXPECT_NE(lineOf(lines, "Total: 200 plugin(s)"), -1);
  EXPECT_TRUE(highlighted(t->Capture(true), "p000")) << t->Capture(true);

  struct Step {
    int downs;
    std::string selected;
  };
  // Past the first screen, further down, and to the last row.
  const Step steps[] = {{45, "p045"}, {100, "p145"}, {54, "p199"}};
  for (const auto& step : steps) {
    t->Repeat("Down", step.downs);
    ASSERT_TRUE(t->WaitFor([&](const std::string&) {
      return highlighted(t->Capture(true), step.selected);
    })) << step.selected
        << "\n"
        << t->Capture();
    lines = screenLines(t->Capture());
    EXPECT_EQ(lineOf(lines, "📦 Installed Plugins"), title) << t->Capture();
    EXPECT_EQ(lineOf(lines, " NAME "), header) << t->Capture();
    EXPECT_EQ(lineOf(lines, " p000 "), -1) << "scrolled off:\n" << t->Capture();
    EXPECT_GT(lineOf(lines, " " + step.selected + " "), header);
    EXPECT_NE(lineOf(lines, "↑/↓: navigate"), -1) << t->Capture();
  }
  t->Keys({"q"});
  ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
  expectRestored(*t);
}

// A 60-column terminal: the interactive table, the printed table of `plugin list` (input not a
// terminal) and the scan table all fit it, with every column present, names whole and a long
// description cut with "…".
TEST_F(PluginViewTerminal, TablesFitA60ColumnTerminal) {
  install("jq", "Command-line JSON processor");
  install("kubectl-neat",
          "Removes clutter from Kubernetes manifests so that they are easier to read and compare");
  struct Case {
    std::string args;
    std::string done;  // on screen once the table is drawn
  };
  const Case cases[] = {{"plugin list", "enter: close"},
                        {"plugin list < /dev/null", "EXIT=0"},
                        {"plugin scan", "EXIT=0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto t = start(c.args, 60, 30);
    ASSERT_TRUE(t->WaitFor(c.done)) << t->Capture();
    auto lines = screenLines(t->CaptureJoined());
    int rows = 0;
    for (const auto& line : lines) {
      bool table = line.find("│") != std::string::npos || line.find("─") != std::string::npos ||
                   line.find(" NAME ") != std::string::npos;
      // The interactive table is drawn whole by the view; printed prose wraps like any text.
      if (c.args == "plugin list" || table) {
        EXPECT_LE(ui::DisplayWidth(line), 60) << line;
      }
      if (line.find(" kubectl-neat ") == std::string::npos) continue;
      ++rows;
      EXPECT_NE(line.find("…"), std::string::npos) << line;
      EXPECT_EQ(line.find("compare"), std::string::npos) << line;
      // The command count closes the row: no column was pushed off the screen.
      EXPECT_EQ(line.substr(line.find_last_not_of(" │"), 1), "1") << line;
    }
    EXPECT_EQ(rows, 1) << t->CaptureJoined();
    EXPECT_NE(lineOf(lines, " jq "), -1) << t->CaptureJoined();
    if (c.done != "EXIT=0") t->Keys({"q"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
    expectRestored(*t);
  }
}

// A description that would set the window title if the terminal got it raw: the browser and the
// interactive table show it as text, and the title stays as it was.
TEST_F(PluginViewTerminal, ManifestTextsAreShownNotObeyed) {
  install("jq", "JSON \x1b]2;PWNED\x07tool");
  for (const std::string args : {"plugin", "plugin list"}) {
    auto t = start(args, 140, 30);
    const std::string title_before = t->Display("#{pane_title}");
    ASSERT_TRUE(t->WaitFor("JSON \\x1b]2;PWNED\\x07tool")) << args << t->Capture();
    t->Keys({"q"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << args << t->Capture();
    EXPECT_EQ(t->Display("#{pane_title}"), title_before) << args;
    EXPECT_NE(t->Display("#{pane_title}"), "PWNED") << args;
    expectRestored(*t);
  }
}

TEST_F(PluginViewTerminal, TerminalRestoredWhenKilled) {
  install("jq", "Command-line JSON processor");
  auto t = start("plugin");
  ASSERT_TRUE(t->WaitFor("Command-line JSON processor")) << t->Capture();
  int pid = std::stoi(ReadFileOrEmpty(home_ / "pid"));
  ASSERT_GT(pid, 1);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(t->WaitFor("EXIT=143")) << t->Capture();
  expectRestored(*t);
}

}  // namespace
}  // namespace torvane::testing
