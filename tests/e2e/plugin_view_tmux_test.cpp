// End to end in a real terminal (tmux): the plugin browser and the interactive plugin table.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "e2e/plugin_view_fixture.hpp"
#include "e2e/ui_tmux.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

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
  again->Literal("x");
  ASSERT_TRUE(again->WaitFor("Filter: x")) << again->Capture();
  again->Keys({"Escape"});
  ASSERT_TRUE(again->WaitFor([](const std::string& s) {
    return s.find("Filter:") == std::string::npos && s.find("jq") != std::string::npos;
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

    auto highlighted = [](const std::string& coloured, const std::string& name) {
      size_t at = coloured.find(" " + name + " ");
      if (at == std::string::npos) return false;
      size_t line = coloured.rfind('\n', at);
      std::string before = coloured.substr(line == std::string::npos ? 0 : line, at - line);
      return before.find("48;5;57") != std::string::npos;
    };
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
