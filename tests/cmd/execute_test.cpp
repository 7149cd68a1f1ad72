// The entry point in process: the welcome screen, the version flag's fast path, and failures
// reported once by the parser with exit status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmd_fixture.hpp"
#include "support/process.hpp"
#include "support/terminal.hpp"

namespace torvane::cmd {
namespace {

using testing::CommandTest;

// A home whose plugins folder holds two broken packages and three entries that are not packages.
class HomeWithPackages : public CommandTest {
 protected:
  HomeWithPackages() {
    std::string dir = home_ / ".torvane/plugins";
    torvane::testing::WriteFileOrDie(dir + "/a.tplugin", "not a real package");
    torvane::testing::WriteFileOrDie(dir + "/b.tplugin", "");
    torvane::testing::WriteFileOrDie(dir + "/c.TPLUGIN", "");
    torvane::testing::WriteFileOrDie(dir + "/d.tplugin.bak", "");
    torvane::testing::WriteFileOrDie(dir + "/sub.tplugin/inner.tplugin", "");
  }
};

// The bare start's fast path and the root command's handler print the same screen, on the
// streams they are given.
TEST_F(HomeWithPackages, WelcomeHasAPlainLayoutOnTheGivenStream) {
  auto bare = runProgram({});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.err, "");
  auto tree = run({});
  ASSERT_TRUE(tree.ok) << tree.message;
  EXPECT_EQ(tree.err, "");
  EXPECT_EQ(tree.out, bare.out);

  EXPECT_EQ(bare.out.find('\x1b'), std::string::npos);
  auto l = torvane::testing::SplitLines(bare.out);
  ASSERT_EQ(l.size(), 47u) << bare.out;
  // The logo: 31 lines (the last one empty) padded to 46 columns.
  EXPECT_EQ(l[2], "      │    🦫 TORVANE v1.3.0    │             ");
  for (int i = 0; i < 31; ++i)
    EXPECT_EQ(torvane::testing::ScreenCells(l[i]), 46) << "line " << i << ": " << l[i];
  for (int i = 6; i < 28; ++i) {
    EXPECT_TRUE(l[i].starts_with("      ")) << l[i];
    EXPECT_NE(l[i].find("\xe2\xa0"), std::string::npos) << "no Braille on line " << i;
  }
  EXPECT_EQ(l[31], std::string(46, ' '));
  EXPECT_EQ(l[32], "   Welcome to the peaceful world of TORVANE   ");
  EXPECT_EQ(l[33], "");
  // Only the two regular files ending exactly in ".tplugin" count.
  EXPECT_EQ(l[34], "ℹ️  Version: 1.3.0 | Plugins: 2 | Platform: linux/amd64");
  EXPECT_EQ(l[35], "");
  const std::vector<std::string> box = {
      "╭──────────────────────────────────────────────────────────╮",
      "│                                                          │",
      "│  Quick Commands:                                         │",
      "│    • torvane plugin scan     Scan for available plugins  │",
      "│    • torvane plugin list     List installed plugins      │",
      "│    • torvane --help          Show all commands           │",
      "│                                                          │",
      "╰──────────────────────────────────────────────────────────╯"};
  for (size_t i = 0; i < box.size(); ++i) EXPECT_EQ(l[36 + i], box[i]);
  EXPECT_EQ(l[44], "");
  EXPECT_EQ(l[45], "Run 'torvane --help' for detailed information");
  EXPECT_EQ(l[46], "");
}

using Execute = CommandTest;

TEST_F(Execute, VersionFlagTakesTheFastPath) {
  for (const std::string flag : {"--version", "-v"}) {
    auto r = runProgram({flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out, "torvane version 1.3.0\n") << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
}

// An unknown command is reported once, with the suggestions and where to ask for help.
TEST_F(Execute, UnknownCommandsAreReportedOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"foo"},
       "Error: unknown command \"foo\" for \"torvane\"\n"
       "Run 'torvane --help' for usage.\n"},
      {{"verison"},
       "Error: unknown command \"verison\" for \"torvane\"\n\nDid you mean this?\n\tversion\n\n"
       "Run 'torvane --help' for usage.\n"},
  };
  for (const auto& c : cases) {
    auto r = runProgram(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST_F(Execute, UnknownFlagsShowTheUsageOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-a"}, "unknown shorthand flag: 'a' in -a"},
      {{"--alias"}, "unknown flag: --alias"},
      {{"completion", "bash", "--nope"}, "unknown flag: --nope"},
  };
  for (const auto& c : cases) {
    auto r = runProgram(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: " + c.message + "\nUsage:\n")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n\n")) << r.err;
    EXPECT_EQ(r.err.find(c.message, 8), std::string::npos) << "reported twice: " << r.err;
  }
}

// Packages that cannot be read are reported on the error stream the program was given, where
// the failure that follows is reported too.
TEST_F(HomeWithPackages, ScanWarningsGoToTheGivenErrorStream) {
  auto r = runProgram({"foo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Warning: failed to extract plugin a: ")) << r.err;
  EXPECT_TRUE(
      r.err.ends_with("\nError: unknown command \"foo\" for \"torvane\"\n"
                      "Run 'torvane --help' for usage.\n"))
      << r.err;
}

// The other paths that report before the command tree runs use the given stream too: help for
// a word that may be a plugin command, and an alias whose plugin is missing.
TEST_F(HomeWithPackages, EarlyReportsGoToTheGivenErrorStream) {
  auto help = runProgram({"help", "foo"});
  EXPECT_TRUE(help.err.starts_with("Warning: failed to extract plugin a: ")) << help.err;

  ASSERT_TRUE(run({"alias", "set", "jq-pretty", "jq -C ."}).ok);
  auto alias = runProgram({"jqprt", "."});
  EXPECT_EQ(alias.status, 1);
  EXPECT_EQ(alias.out, "");
  // The scan that looks for a plugin offering the word reports first, then the alias's error.
  EXPECT_TRUE(alias.err.starts_with("Warning: failed to extract plugin a: ")) << alias.err;
  EXPECT_NE(alias.err.find("\nError: alias 'jqprt' runs the plugin command 'jq'"),
            std::string::npos)
      << alias.err;
}

// Words from the command line come back in messages: shown, never obeyed by the terminal.
TEST_F(Execute, TheEntryPointsReportIsSafeForTheTerminal) {
  auto r = runProgram({"\x1b]0;owned\x07"});
  EXPECT_EQ(r.status, 1);
  size_t last_report = r.err.rfind("unknown command");
  ASSERT_NE(last_report, std::string::npos) << r.err;
  std::string report = r.err.substr(last_report);
  EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
  EXPECT_EQ(report.find('\x07'), std::string::npos) << report;
}

}  // namespace
}  // namespace torvane::cmd
