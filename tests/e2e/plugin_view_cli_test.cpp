// End to end with output redirected: `plugin`, `plugin scan` and `plugin list`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/plugin_view_fixture.hpp"
#include "support/process.hpp"
#include "support/terminal.hpp"

namespace torvane::testing {
namespace {

// Runs the built torvane against a home directory filled by the shared package fixture and
// compares the captured text, mostly byte for byte. The packaged executable is compiled once for
// the suite, while gtest makes a new fixture object for each test, so every test starts with a
// home of its own and must install what it needs. Normal output and warnings are checked
// separately, because a warning on standard output would spoil the tables.
class PluginViewCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PluginPackages::Build(); }
  static void TearDownTestSuite() { PluginPackages::Release(); }

  // Each value probes one display rule. The 15-character name is one over the 14 cells a name may
  // take, so it shows as 11 characters plus "...". The jq time is already 8 March in UTC, yet the
  // tables expect 2025-03-07, the date as written with its own offset. The long name is installed
  // second but expected first.
  void installTwo() {
    PluginPackages::Install(
        home_.path(), "jq",
        {"1.7.1", "jqlang", "Command-line JSON processor", true, "2025-03-07T23:30:00-05:00"});
    PluginPackages::Install(home_.path(), "a-fifteen-byte1",
                            {"1.0.0-beta.1", "an-author-with-a-very-long-name",
                             std::string(45, 'd'), false, "2024-12-31T08:00:00Z"});
  }
  RunResult torvane(const std::vector<std::string>& args) { return RunTorvane(home_.path(), args); }

  TempDir home_;
};

// Only "\n" ends a printed line here; the other breaks between literals just keep the source
// narrow. The 45 d's are cut to 35 plus "...", 38 cells in a 42-cell column. A change to a column
// width or to the values in installTwo has to be carried into every row and border.
const std::string kStaticTable =
    "\n"
    "\n"
    "  📦 INSTALLED PLUGINS  \n"
    "\n"
    "   Total: 2 plugin(s)\n"
    "\n"
    "\n"
    "╭──────────────────┬──────────────┬──────────────────────┬────────────────────────────────────"
    "──────┬────────┬──────────────┬────────╮\n"
    "│  NAME            │  VERSION     │  AUTHOR              │  DESCRIPTION                       "
    "      │  CORE  │  INSTALLED   │  CMDS  │\n"
    "├──────────────────┼──────────────┼──────────────────────┼────────────────────────────────────"
    "──────┼────────┼──────────────┼────────┤\n"
    "│ a-fifteen-b...   │ 1.0.0-b...   │ an-author-with-...   │ "
    "ddddddddddddddddddddddddddddddddddd...   │        │ 2024-12-31   │ 1      │\n"
    "│ jq               │ 1.7.1        │ jqlang               │ Command-line JSON processor        "
    "      │  ✓     │ 2025-03-07   │ 1      │\n"
    "╰──────────────────┴──────────────┴──────────────────────┴────────────────────────────────────"
    "──────┴────────┴──────────────┴────────╯\n"
    "\n"
    "   💡 Tip: Use 'torvane <plugin-name> <args>' to run a plugin command\n"
    "\n";

TEST_F(PluginViewCli, ListPrintsTheStaticTableWhenRedirected) {
  installTwo();
  // With output redirected, the bare word `plugin` must print this same table rather than open the
  // browser. The size in the failure message tells the cases apart: 2 for `plugin list`, 1 for
  // `plugin`.
  for (const auto& args : std::vector<std::vector<std::string>>{{"plugin", "list"}, {"plugin"}}) {
    auto r = torvane(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kStaticTable) << args.size();
  }
}

TEST_F(PluginViewCli, ScanPrintsFoundLineTableAndHint) {
  installTwo();
  // Not a package at all: it must not count towards "Found 2", must not get a row, and must not
  // change the exit status.
  WriteFileOrDie(home_ / ".torvane/plugins/broken.tplugin", "garbage");
  auto r = torvane({"plugin", "scan"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The scan table has its own layout: no INSTALLED column, and wider author and description
  // columns, so the same 45 d's keep 41 before the "...".
  const std::string want_tail =
      "  ✓ Found 2 plugin(s)  \n"
      "\n"
      "╭──────────────────┬──────────────┬─────────────────────────┬───────────────────────────────"
      "─────────────────┬────────┬────────╮\n"
      "│ NAME             │ VERSION      │ AUTHOR                  │ DESCRIPTION                   "
      "                 │ CORE   │ CMDS   │\n"
      "├──────────────────┼──────────────┼─────────────────────────┼───────────────────────────────"
      "─────────────────┼────────┼────────┤\n"
      "│ a-fifteen-b...   │ 1.0.0-b...   │ an-author-with-a-v...   │ "
      "ddddddddddddddddddddddddddddddddddddddddd...   │        │ 1      │\n"
      "│ jq               │ 1.7.1        │ jqlang                  │ Command-line JSON processor   "
      "                 │  ✓     │ 1      │\n"
      "╰──────────────────┴──────────────┴─────────────────────────┴───────────────────────────────"
      "─────────────────┴────────┴────────╯\n"
      "\n"
      "   ℹ️  All scanned plugins are automatically available as commands\n"
      "\n";
  EXPECT_TRUE(r.out.starts_with("\n  🔍 SCANNING PLUGINS  \n\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with(want_tail)) << r.out;
  // The scan's own warning for the broken package goes to standard error.
  EXPECT_THAT(r.err, ::testing::StartsWith("Warning: failed to extract plugin broken: "));
  EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
}

// Manifest texts come from the package's author: every view shows their control sequences as
// visible escapes (colours off, as with NO_COLOR or a pipe), and the tables stay aligned
// because widths are measured on what is shown.
TEST_F(PluginViewCli, ManifestTextsReachTheTerminalOnlyAsVisibleEscapes) {
  PluginPackages::Meta hostile;
  hostile.version = "1\x1b[8m";
  hostile.author = std::string("me\a\xc2\x9b") + "2J";
  hostile.description = "ok\x1b]52;c;cm0gLXJmIH4=\x07 \x1b[8mhidden";
  hostile.command_description = "runs\x1b]0;title\x07 it";
  PluginPackages::Install(home_.path(), "xy", hostile);
  PluginPackages::Install(home_.path(), "jq", {.description = "Command-line JSON processor"});
  // A name breaks the manifest rules: refused by the scan, and the warning shows it escaped.
  PluginPackages::Install(home_.path(), "x\x1b[2Jy", {});

  for (const auto& args :
       std::vector<std::vector<std::string>>{{"plugin", "list"}, {"plugin", "scan"}, {"plugin"}}) {
    auto r = torvane(args);
    EXPECT_EQ(r.status, 0) << args.back() << r.err;
    EXPECT_EQ(FindTerminalControl(r.out), "") << args.back();
    EXPECT_EQ(r.err,
              "Warning: invalid manifest for x\\x1b[2Jy: invalid plugin name "
              "'x\\x1b[2Jy': only letters, digits, '.', '_' and '-' are allowed\n")
        << args.back();
    EXPECT_THAT(r.out, ::testing::HasSubstr("│ xy" + std::string(15, ' ') + "│ 1\\x1b[8m" +
                                            std::string(5, ' ') + "│ me\\x07\\u009b2J "))
        << args.back() << r.out;
    // Every line of the table is as wide as its top border.
    std::vector<size_t> lengths = LineLengths(r.out);
    auto top = r.out.find("╭");
    ASSERT_NE(top, std::string::npos) << r.out;
    size_t first = LineLengths(r.out.substr(0, top)).size() - 1;
    for (size_t i = first; i < first + 6; ++i) {
      EXPECT_EQ(lengths[i], lengths[first]) << args.back() << " line " << i << "\n" << r.out;
    }
  }

  auto r = torvane({"__complete", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FindTerminalControl(r.out), "");
  EXPECT_THAT(r.out, ::testing::HasSubstr("\nxy\truns\\x1b]0;title\\x07 it\n"));
  EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("x\\x1b[2Jy")));
}

TEST_F(PluginViewCli, NothingInstalled) {
  auto scan = torvane({"plugin", "scan"});
  EXPECT_EQ(scan.status, 0);
  EXPECT_EQ(scan.out,
            "\n  🔍 SCANNING PLUGINS  \n\n"
            "⚠️  No plugins found in ~/.torvane/plugins/\n"
            "\n"
            "╭────────────────────────────────────────────────────╮\n"
            "│                                                    │\n"
            "│  To add plugins:                                   │\n"
            "│    1. Place .tplugin files in ~/.torvane/plugins/  │\n"
            "│    2. Plugins must be signed with valid key        │\n"
            "│    3. Run 'torvane plugin scan' to discover them   │\n"
            "│                                                    │\n"
            "╰────────────────────────────────────────────────────╯\n");
  const std::string notice =
      "\n"
      "⚠️  No plugins installed\n"
      "\n"
      "ℹ️  Run 'torvane plugin scan' to discover plugins in ~/.torvane/plugins/\n"
      "\n";
  // With nothing installed, even naming a plugin gives this notice and status 0; an unknown name
  // is an error only when other plugins exist, as the next test shows.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"plugin", "list"}, {"plugin"}, {"plugin", "jq"}}) {
    auto r = torvane(args);
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_EQ(r.out, notice) << args.back();
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(PluginViewCli, RunsByNameWithEveryWordPassedOn) {
  installTwo();
  auto r = torvane({"plugin", "jq", "-n", "--help", "x y"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The executable prints the last part of its argv[0] and puts each argument in brackets, so this
  // shows that "x y" stayed one word and that --help after the plugin's name went to the plugin.
  EXPECT_EQ(r.out, "PLUGIN-RAN jq [-n] [--help] [x y]\n");

  auto missing = torvane({"plugin", "nope"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("plugin 'nope' not found\n"), std::string::npos) << missing.err;
}

TEST_F(PluginViewCli, HelpWords) {
  // Directly after `plugin` these words ask for torvane's own help and are not looked up as plugin
  // names. No package is installed, yet the help appears instead of the "No plugins installed"
  // notice.
  for (const std::string word : {"-h", "--help", "help"}) {
    auto r = torvane({"plugin", word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_TRUE(
        r.out.starts_with("Manage TORVANE plugins - interactive browser or direct execution.\n"))
        << word << r.out;
    EXPECT_NE(r.out.find("  torvane plugin <name>       # Execute plugin directly\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Available Commands:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  scan "), std::string::npos);
  }
}

}  // namespace
}  // namespace torvane::testing
