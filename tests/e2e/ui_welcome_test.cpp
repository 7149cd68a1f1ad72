// End to end: the welcome screen, the root's long help and the version screen (the welcome
// screen's layout is checked in process: tests/cmd/execute_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/terminal.hpp"

namespace torvane::testing {
namespace {

// Removes just the colour and style sequences (ESC, "[", digits and semicolons, "m"), so
// "\x1b[1;32mHi\x1b[0m" becomes "Hi". Another kind of escape, such as a cursor move, stays in the
// text and makes a comparison with plain output fail.
std::string stripEscapes(const std::string& s) {
  return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), "");
}

class Welcome : public ::testing::Test {
 protected:
  // The names differ in what a plugin count has to judge: unreadable or empty content, an
  // upper-case extension, a longer suffix, and a directory that itself ends in the extension and
  // holds one more such file. The tests compare runs over this same tree with one another and
  // state no count for it.
  void SetUp() override {
    std::string dir = home_ / ".torvane/plugins";
    WriteFileOrDie(dir + "/a.tplugin", "not a real package");
    WriteFileOrDie(dir + "/b.tplugin", "");
    WriteFileOrDie(dir + "/c.TPLUGIN", "");
    WriteFileOrDie(dir + "/d.tplugin.bak", "");
    WriteFileOrDie(dir + "/sub.tplugin/inner.tplugin", "");
  }
  RunResult run(const std::vector<std::string>& args, const RunOptions& o = {}) {
    return RunTorvane(home_.path(), args, o);
  }
  TempDir home_;
};

TEST_F(Welcome, ColoursFollowTheEnvironment) {
  auto plain = run({});
  RunOptions forced;
  forced.env["CLICOLOR_FORCE"] = "1";
  auto coloured = run({}, forced);
  ASSERT_EQ(coloured.status, 0);
  EXPECT_NE(coloured.out.find("\x1b["), std::string::npos);
  // Basic colours only when forced onto a pipe, and the same text underneath.
  EXPECT_EQ(coloured.out.find("38;2;"), std::string::npos);
  EXPECT_EQ(stripEscapes(coloured.out), plain.out);

  // These settings must all give the plain text: NO_COLOR wins over CLICOLOR_FORCE=1, the value
  // "0" does not force, and CLICOLOR=0 changes nothing on a pipe. The map sorts its keys, so a
  // failure in either of the first two cases is labelled CLICOLOR_FORCE.
  for (auto env :
       std::vector<std::map<std::string, std::string>>{{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}},
                                                       {{"CLICOLOR_FORCE", "0"}},
                                                       {{"CLICOLOR", "0"}}}) {
    RunOptions o;
    o.env = env;
    auto r = run({}, o);
    EXPECT_EQ(r.out, plain.out) << env.begin()->first;
  }
}

TEST_F(Welcome, UnknownHomeCountsRelativeToTheWorkingDirectory) {
  TempDir work;
  WriteFileOrDie(work / ".torvane/plugins/x.tplugin", "");
  RunOptions o;
  o.cwd = work.path();
  o.unset_env.push_back("HOME");
  // The command is started without the fixture's run(), which hands over home_ as the home
  // directory; here HOME has to be absent so that the path resolves against o.cwd.
  std::vector<std::string> argv = {TorvaneBin()};
  auto r = testing::Run(argv, o);
  ASSERT_EQ(r.status, 0) << r.err;
  // The " |" after the number pins it to one digit: "Plugins: 10 |" would not match.
  EXPECT_NE(r.out.find("Plugins: 1 |"), std::string::npos) << r.out;
}

// The banner belongs to a person at a terminal; a pager, a file or a script gets the text.
TEST_F(Welcome, RootHelpCarriesTheBannerOnlyOnATerminal) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"help"}}) {
    auto r = run(args);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("TORVANE is a secure and calm plugin manager")) << r.out;
    EXPECT_EQ(r.out.find("Welcome to the peaceful world"), std::string::npos);
    EXPECT_EQ(r.out.find("╭"), std::string::npos);
    EXPECT_NE(r.out.find("\nKey Features:\n  • "), std::string::npos);
    EXPECT_NE(r.out.find("\nVisit: http"), std::string::npos);
    EXPECT_NE(r.out.find("Usage:\n  torvane [flags]"), std::string::npos);
  }

  // script(1) gives the program a terminal of its own and copies what it shows.
  RunOptions o;
  o.env["TERM"] = "dumb";
  // With -e, script returns the exit status of the command, which gives the status check below its
  // meaning; -q drops script's own messages and /dev/null takes the recording. HOME is set inside
  // the command string, in single quotes so that a space in a path does not split it.
  auto r = testing::Run({"/usr/bin/script", "-qec",
                         "HOME='" + home_.path() + "' '" + TorvaneBin() + "' --help", "/dev/null"},
                        o);
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = SplitLines(stripEscapes(r.out));
  // Must stop the test on failure, as l[2] and l[32] are read next. The terminal turns "\n" into
  // "\r\n" and the split leaves the "\r", hence the "\r" at the end of the expected lines.
  ASSERT_GT(l.size(), 45u) << r.out;
  EXPECT_EQ(l[2], "      │    🦫 TORVANE v1.3.0    │             \r");
  EXPECT_EQ(l[32], "   Welcome to the peaceful world of TORVANE   \r");
  EXPECT_NE(r.out.find("\nKey Features:"), std::string::npos);
  EXPECT_NE(r.out.find("Usage:\r\n  torvane [flags]"), std::string::npos);
}

class VersionScreen : public ::testing::Test {
 protected:
  TempDir home_;
};

TEST_F(VersionScreen, BuildBlockChangelogAndWebsite) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"version"}, {"version", "extra", "words"}}) {
    auto r = RunTorvane(home_.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    auto l = SplitLines(r.out);
    // Fixes the layout for the indexes below: title in 1, box in 3 to 11 with its labels in 5 to
    // 9, changelog in 13 to 27 (15 entries), website in 28, and blank lines at the end.
    ASSERT_EQ(l.size(), 31u) << r.out;
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], "🦫 TORVANE Version Information");
    EXPECT_EQ(l[2], "");
    // The box: blank line, five label lines padded to 15, blank line; all one width.
    EXPECT_TRUE(l[3].starts_with("╭─") && l[3].ends_with("─╮")) << l[3];
    EXPECT_TRUE(l[11].starts_with("╰─") && l[11].ends_with("─╯")) << l[11];
    // The empty fourth entry stands for the compiler line, l[8], whose text varies with the build;
    // the loop checks its borders and the regex below checks the rest.
    const char* labels[] = {"Version:       1.3.0", "Git Commit:    dev", "Build Date:    unknown",
                            "", "Platform:      linux/amd64"};
    for (size_t i = 0; i < 5; ++i) {
      const std::string& line = l[5 + i];
      EXPECT_TRUE(line.starts_with(std::string("│  ") + labels[i])) << line;
      EXPECT_TRUE(line.ends_with("  │")) << line;
    }
    EXPECT_TRUE(std::regex_match(l[8], std::regex("│  [A-Za-z]+: +(g\\+\\+|clang) [0-9.]+.*│")))
        << l[8];
    // Values start after "│  " (5 bytes) and a label padded to 15 columns.
    for (int i = 5; i <= 9; ++i) {
      EXPECT_EQ(l[static_cast<size_t>(i)][19], ' ') << l[static_cast<size_t>(i)];
      EXPECT_NE(l[static_cast<size_t>(i)][20], ' ') << l[static_cast<size_t>(i)];
    }
    // Widths are compared in screen cells because byte lengths differ: a border character takes
    // three bytes but one column.
    for (int i = 3; i <= 11; ++i) EXPECT_EQ(ScreenCells(l[i]), ScreenCells(l[3])) << l[i];
    EXPECT_EQ(l[12], "");
    const std::vector<std::string> changelog = {
        "📋 Changelog",
        "",
        "🔧 v1.0.1 (6 Ottobre 2025)",
        "",
        "  Bug Fixes e Miglioramenti:",
        "  ▸ Correzioni minori e ottimizzazioni",
        "",
        "🎉 v1.0 (5 Ottobre 2025)",
        "",
        "  Release Iniziale:",
        "  ▸ Firma digitale Ed25519 per verifica plugin",
        "  ▸ Crittografia AES-256-GCM per payload binari",
        "  ▸ 8 plugin disponibili (glow, xh, jq, yq, gdu, k9s, task, fzf)",
        "  ▸ Supporto multi-piattaforma (macOS, Linux, Windows)",
        "",
    };
    for (size_t i = 0; i < changelog.size(); ++i) EXPECT_EQ(l[13 + i], changelog[i]);
    EXPECT_TRUE(
        std::regex_match(l[28], std::regex("ℹ️  Visit https?://\\S+ for more information")))
        << l[28];
    EXPECT_EQ(l[29], "");
    EXPECT_EQ(l[30], "");
  }
}

TEST_F(VersionScreen, ColouredWhenForced) {
  RunOptions o;
  o.env["CLICOLOR_FORCE"] = "1";
  auto coloured = RunTorvane(home_.path(), {"version"}, o);
  auto plain = RunTorvane(home_.path(), {"version"});
  EXPECT_NE(coloured.out.find("\x1b[1;"), std::string::npos);
  EXPECT_EQ(stripEscapes(coloured.out), plain.out);
}

}  // namespace
}  // namespace torvane::testing
