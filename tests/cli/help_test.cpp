/*
 * Compares the help printed by --help, -h and the help command with expected text, and checks
 * command paths and use lines. Each test changes the fixture's tree before Execute, because the
 * output is built from the commands' fields during that call. The last test separates text marked
 * as coming from outside, whose control characters are shown as visible escapes, from the
 * program's own text, which passes through with its styles.
 */
#include "cli/help.hpp"

#include <gtest/gtest.h>

#include "cli_fixture.hpp"

namespace torvane::cli {
namespace {

using testing::Tree;

TEST(Help, RootLayout) {
  Tree tree;
  ASSERT_TRUE(tree.Execute({"--help"}));
  // Commands are listed by name, not in the order they were added: the fixture adds secret before
  // plugin. It adds neither help nor completion, and of these three flags declares only --verbose,
  // so the rest are supplied by the command code. Short names are case-sensitive, with -V for
  // verbose and -v for version.
  EXPECT_EQ(tree.out.Text(),
            "Secure plugin manager\n"
            "\n"
            "Usage:\n"
            "  torvane [flags]\n"
            "  torvane [command]\n"
            "\n"
            "Available Commands:\n"
            "  alias       Manage command aliases\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  help        Help about any command\n"
            "  plugin      Manage TORVANE plugins\n"
            "  secret      Manage encrypted secrets\n"
            "  version     Show version information\n"
            "\n"
            "Flags:\n"
            "  -h, --help      help for torvane\n"
            "  -V, --verbose   verbose output\n"
            "  -v, --version   version for torvane\n"
            "\n"
            "Use \"torvane [command] --help\" for more information about a command.\n");
}

TEST(Help, LeafWithAliasesExamplesAndInheritedFlags) {
  Tree tree;
  Command& del = tree.Find("alias delete");
  // The trailing newlines must be trimmed, since the expected output has just one blank line
  // before "Usage:".
  del.long_text = "Remove an alias from the configuration.\n\n";
  del.example = "  torvane alias delete jq-pretty";
  // The backquoted word becomes the value's placeholder in the flag column and loses its quotes in
  // the description. Flags without one show their type, as in "--depth int".
  del.Flags().StringSlice("keep", "k", {"a", "b"}, "names to `keep`");
  // The second line of the usage text is indented to the description column, and the default
  // follows the last line. String defaults are quoted, numbers and lists are not.
  del.Flags().String("format", "", "table", "output format\nused for listing");
  del.Flags().Int("depth", "", 3, "depth");
  del.Flags().Bool("hidden-one", "", false, "not listed").hidden = true;
  // Called by its alias, the command still shows its real name in the usage line and lists it
  // first under "Aliases:".
  ASSERT_TRUE(tree.Execute({"alias", "rm", "--help"}));
  EXPECT_EQ(tree.out.Text(),
            "Remove an alias from the configuration.\n"
            "\n"
            "Usage:\n"
            "  torvane alias delete <name> [flags]\n"
            "\n"
            "Aliases:\n"
            "  delete, rm, remove\n"
            "\n"
            "Examples:\n"
            "  torvane alias delete jq-pretty\n"
            "\n"
            "Flags:\n"
            "      --depth int       depth (default 3)\n"
            "      --format string   output format\n"
            "                        used for listing (default \"table\")\n"
            "  -h, --help            help for delete\n"
            "  -k, --keep keep       names to keep (default [a,b])\n"
            "\n"
            "Global Flags:\n"
            "  -V, --verbose   verbose output\n");
}

TEST(Help, HiddenCommandsAndFlagsInUseLine) {
  Tree tree;
  auto& secret = tree.Find("secret");
  auto& hidden = secret.Add(std::make_unique<Command>("internal"));
  hidden.hidden = true;
  hidden.run = [](Command&, const Args&) -> Status { return Ok(); };
  ASSERT_TRUE(tree.Execute({"secret", "--help"}));
  std::string out = tree.out.Text();
  EXPECT_EQ(out.find("internal"), std::string::npos) << out;
  EXPECT_NE(out.find("  tag         Add or update tags for a secret\n"), std::string::npos);

  Tree raw;
  // Asked for through the help command, because plugin has flag parsing turned off and treats its
  // words as its own.
  ASSERT_TRUE(raw.Execute({"help", "plugin"}));
  // The command can run and also has a subcommand, so both usage lines appear. The first has no
  // "[flags]" because the fixture disables it for this command.
  EXPECT_NE(raw.out.Text().find("Usage:\n  torvane plugin [plugin-name] [args...]\n"
                                "  torvane plugin [command]\n"),
            std::string::npos)
      << raw.out.Text();
}

// The name column is at least 11 wide and grows with the longest name, followed by one space. Here
// the 19 characters of a-very-long-command set the width, so alias is padded to 19 as well.
TEST(Help, LongNamesWidenTheCommandColumn) {
  Tree tree;
  auto& c = tree.root->Add(std::make_unique<Command>("a-very-long-command"));
  c.short_text = "Long";
  c.run = [](Command&, const Args&) -> Status { return Ok(); };
  ASSERT_TRUE(tree.Execute({"-h"}));
  std::string out = tree.out.Text();
  EXPECT_NE(out.find("  a-very-long-command Long\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  alias               Manage command aliases\n"), std::string::npos) << out;
}

TEST(Help, CommandPathAndUseLine) {
  Tree tree;
  EXPECT_EQ(tree.Find("alias get").CommandPath(), "torvane alias get");
  // The name is the first word of the use string "get <name>"; the use line keeps the whole string
  // after the parent's path.
  EXPECT_EQ(tree.Find("alias get").Name(), "get");
  EXPECT_EQ(tree.Find("alias get").UseLine(), "torvane alias get <name> [flags]");
  EXPECT_EQ(tree.Find("plugin").UseLine(), "torvane plugin [plugin-name] [args...]");
}

}  // namespace
}  // namespace torvane::cli

namespace torvane::cli {
namespace {

// Text from outside (a plugin package) is made safe where help and completion show it; the
// program's own texts, which may carry its styles, are shown as they are.
TEST(Help, OutsideTextIsShownAsVisibleEscapes) {
  // ESC ] 0 ; ... BEL is the terminal sequence that sets the window title. Escape and bell become
  // \x1b and \x07 and the carriage return becomes \r, while the newline stays a real line break.
  const std::string hostile = "runs\x1b]0;title\x07 it\nsecond\rline";
  const std::string shown = "runs\\x1b]0;title\\x07 it\nsecond\\rline";
  struct Case {
    std::string name;
    Args words;
    std::string want;  // a part of the output
  };
  // Completion has one line per candidate, so the description stops at the first newline and
  // "second" is not part of it. The help bodies and the list keep both lines.
  const std::vector<Case> cases = {
      {"command list", {"--help"}, "\n  hostile     " + shown + "\n"},
      {"own text in the list", {"--help"}, "\n  styled      \x1b[1mbold\x1b[0m\n"},
      {"help body", {"help", "hostile"}, shown + "\n\nUsage:"},
      {"completion", {"__complete", "ho"}, "hostile\truns\\x1b]0;title\\x07 it\n"},
      {"help's completion", {"__complete", "help", "ho"}, "hostile\truns\\x1b]0;title\\x07 it"},
  };
  for (const auto& c : cases) {
    testing::Tree tree;
    auto& outside = tree.root->Add(std::make_unique<Command>("hostile"));
    outside.short_text = hostile;
    outside.long_text = hostile;
    // This mark turns the escaping on for both the short and the long text; the styled command
    // below leaves it unset.
    outside.outside_text = true;
    outside.run = [](Command&, const Args&) { return Ok(); };
    auto& own = tree.root->Add(std::make_unique<Command>("styled"));
    own.short_text = "\x1b[1mbold\x1b[0m";
    own.run = [](Command&, const Args&) { return Ok(); };
    ASSERT_TRUE(tree.Execute(c.words)) << c.name;
    std::string out = tree.out.Text();
    EXPECT_NE(out.find(c.want), std::string::npos) << c.name << "\n" << out;
    if (c.name != "own text in the list") {
      // Looks for ESC followed by ], not for ESC alone, because the styled command's own ESC [
      // sequences appear in the same command list.
      EXPECT_EQ(out.find("\x1b]"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace torvane::cli
