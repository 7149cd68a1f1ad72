// How failures read on standard error: the usage text only for usage mistakes, every other
// failure once with its hint, and the status the commands document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_fixture.hpp"
#include "support/process.hpp"
#include "support/terminal.hpp"

namespace torvane::testing {
namespace {

// GoogleTest builds a new fixture object for each test, so home_ is not carried from one test to
// the next, while the runs inside one test share it and see what earlier runs stored.
class ErrorReport : public ::testing::Test {
 protected:
  // An empty input leaves stdin_data unset, so a caller can't use this helper to ask for standard
  // input that is present but empty.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions o;
    if (!input.empty()) o.stdin_data = input;
    return RunTorvane(home_.path(), args, o);
  }
  // Returns void because ASSERT_EQ leaves the function with a plain return. The password goes in
  // on standard input for init, ended by a newline, and through -p for the set that follows.
  void initPassword(const std::string& password) {
    auto r = run({"secret", "init", "--method", "password", "--password-stdin"}, password + "\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run({"secret", "set", "k", "--type", "generic", "--value", "v", "-p", password});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // Moves on by one character after each hit, so overlapping matches count too: "aa" is found
  // twice in "aaa".
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TempDir home_;
};

// Nothing is initialized first, so both commands meet an empty home. Comparing the whole of err
// also rules out usage text or a second report.
TEST_F(ErrorReport, AMissingStoreIsOneLine) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"secret", "list"}, {"secret", "get", "k"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: secrets not initialized (run 'torvane secret init')\n");
  }
}

TEST_F(ErrorReport, AWrongPasswordIsOneLineWithoutUsage) {
  initPassword("correct horse");
  auto r = run({"secret", "list", "-p", "wrong horse"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(SplitLines(r.err).size(), 2u) << r.err;  // one line and its line end
  // Only the start is compared, which leaves the text after the closing bracket open; the line
  // count above still holds it to one line.
  EXPECT_TRUE(
      r.err.starts_with("Error: failed to load secrets database: failed to decrypt "
                        "secrets in " +
                        (home_ / ".torvane/secrets/secrets.age") + " (wrong password/key?)"))
      << r.err;
  EXPECT_EQ(r.err.find("Usage:"), std::string::npos);
}

// A usage mistake names the mistake once, then shows what the command takes.
TEST_F(ErrorReport, UsageMistakesShowTheUsageOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
    // Keeps its two leading spaces, since it is compared with the whole third line.
    std::string usage_line;
  };
  const Case cases[] = {
      {{"secret", "list", "--bogus"},
       "Error: unknown flag: --bogus",
       "  torvane secret list [flags]"},
      {{"secret", "get"},
       "Error: accepts 1 arg(s), received 0",
       "  torvane secret get <name> [flags]"},
      {{"alias", "set", "x"},
       "Error: requires at least 2 arg(s), only received 1",
       "  torvane alias set <name> <command> [flags]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    auto lines = SplitLines(r.err);
    ASSERT_GE(lines.size(), 4u) << r.err;
    EXPECT_EQ(lines[0], c.first_line);
    EXPECT_EQ(lines[1], "Usage:");
    EXPECT_EQ(lines[2], c.usage_line);
    // substr(7) drops "Error: ", so a repeat of the bare message, such as "unknown flag: --bogus",
    // is counted even without that prefix.
    EXPECT_EQ(count(r.err, c.first_line.substr(7)), 1u) << r.err;
    EXPECT_EQ(count(r.err, "Usage:"), 1u) << r.err;
  }
}

// The advice rides on its own line, after the message that it belongs to.
TEST_F(ErrorReport, HintsFollowTheMessageOnTheirOwnLine) {
  // The store has to exist, or the later commands could stop at the missing store instead of the
  // errors tested here.
  auto r = run({"secret", "init", "--method", "age"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto mail = run({"email", "send", "--to", "a@x.test", "--subject", "s", "--body", "b"});
  EXPECT_EQ(mail.status, 1);
  EXPECT_EQ(mail.err,
            "Error: no SMTP secret specified and no default found: no default SMTP secret found "
            "(tag with 'smtp-tova')\n"
            "Hint: Tag a secret with 'smtp-tova' or use --secret flag\n");

  auto type = run({"secret", "set", "x", "--type", "azure", "--value", "v"});
  EXPECT_EQ(type.status, 1);
  EXPECT_EQ(type.err,
            "Error: unsupported secret type: azure\n"
            "Hint: the types are smtp, api_key, generic, database\n");

  auto taken = run({"alias", "set", "s", "jq .", "--short", "secret"});
  EXPECT_EQ(taken.status, 1);
  EXPECT_EQ(taken.err,
            "Error: failed to set alias: short name 'secret' of alias 's' is the command "
            "'torvane secret', which never runs an alias\n"
            "Hint: choose another one with --short\n");
  // A failing lookup shows that the short name was refused before anything was saved under 's'.
  EXPECT_EQ(run({"alias", "get", "s"}).status, 1) << "the refused alias was stored";
}

// A word a group does not know is a typo: status 1, what was meant, where to ask; only the bare
// group shows its help, with status 0.
TEST_F(ErrorReport, EveryGroupRefusesAWordItDoesNotKnow) {
  struct Case {
    std::vector<std::string> args;
    std::string group;
    // The tab and newline pin a whole suggestion line: "\tset\n" doesn't match a line that reads
    // "\tsettings\n".
    std::string meant;
  };
  const Case cases[] = {
      {{"secret", "sett", "x"}, "secret", "\tset\n"},
      {{"email", "snd"}, "email", "\tsend\n"},
      {{"alias", "lst"}, "alias", "\tlist\n"},
      {{"alias", "template", "lst"}, "alias template", "\tlist\n"},
      {{"completion", "bsh"}, "completion", "\tbash\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Picks the unknown word. "alias template lst" has three words, so index 2 gives "lst";
    // "secret sett x" also has three, but its last is an argument, so the secret case stays at
    // index 1, "sett".
    const std::string typed = c.args[c.args.size() > 2 && c.group != "secret" ? 2 : 1];
    EXPECT_TRUE(r.err.starts_with("Error: unknown command \"" + typed + "\" for \"torvane " +
                                  c.group + "\"\n\nDid you mean this?\n"))
        << r.err;
    EXPECT_NE(r.err.find(c.meant), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nRun 'torvane " + c.group + " --help' for usage.\n")) << r.err;

    // Cuts the command back to its group: two words go from "secret sett x", leaving "secret", and
    // one from "alias template lst", leaving "alias template".
    std::vector<std::string> bare(c.args.begin(), c.args.end() - (c.group == "secret" ? 2 : 1));
    auto help = run(bare);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("Usage:\n  torvane " + c.group + " [command]"), std::string::npos)
        << help.out;
  }
}

// `plugin <name>` runs an installed plugin; a name that is none of them says what is close.
TEST_F(ErrorReport, APluginNameThatIsNoneInstalledSuggestsTheCloseOnes) {
  // The package is written straight into the plugins directory, so the test depends on no install
  // command.
  auto manifest = SampleManifest("hello");
  WriteFileOrDie(home_ / ".torvane/plugins/hello.tplugin",
                 MultiPlatformPackage({{"linux-amd64", "#!/bin/sh\necho hi\n"}}, manifest));
  auto r = run({"plugin", "helo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: plugin 'helo' not found\nHint: did you mean 'torvane plugin hello'?\n");
  // Suggestions also cover the plugin command's own subcommands: "list" is offered although only
  // "hello" was put in place.
  auto sub = run({"plugin", "lst"});
  EXPECT_EQ(sub.status, 1);
  EXPECT_EQ(sub.err, "Error: plugin 'lst' not found\nHint: did you mean 'torvane plugin list'?\n");
  // With nothing close, the exact comparison requires that the Hint line be left out altogether.
  auto far = run({"plugin", "zzzzzz"});
  EXPECT_EQ(far.status, 1);
  EXPECT_EQ(far.err, "Error: plugin 'zzzzzz' not found\n");
}

}  // namespace
}  // namespace torvane::testing
