// How failures read on standard error: the usage text only for usage mistakes, every other
// failure once with its hint, and the status the commands document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/terminal.hpp"

namespace torvane::testing {
namespace {

class ErrorReport : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions o;
    if (!input.empty()) o.stdin_data = input;
    return RunTorvane(home_.path(), args, o);
  }
  void initPassword(const std::string& password) {
    auto r = run({"secret", "init", "--method", "password", "--password-stdin"}, password + "\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run({"secret", "set", "k", "--type", "generic", "--value", "v", "-p", password});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TempDir home_;
};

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
  EXPECT_TRUE(
      r.err.starts_with("Error: failed to load secrets database: failed to decrypt "
                        "secrets (wrong password/key?)"))
      << r.err;
  EXPECT_EQ(r.err.find("Usage:"), std::string::npos);
}

// A usage mistake names the mistake once, then shows what the command takes.
TEST_F(ErrorReport, UsageMistakesShowTheUsageOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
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
    EXPECT_EQ(count(r.err, c.first_line.substr(7)), 1u) << r.err;
    EXPECT_EQ(count(r.err, "Usage:"), 1u) << r.err;
  }
}

// The advice rides on its own line, after the message that it belongs to.
TEST_F(ErrorReport, HintsFollowTheMessageOnTheirOwnLine) {
  auto r = run({"secret", "init", "--method", "age"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto mail = run({"email", "send", "--to", "a@x.test", "--subject", "s", "--body", "b"});
  EXPECT_EQ(mail.status, 1);
  EXPECT_EQ(mail.err,
            "Error: no SMTP secret specified and no default found: no default SMTP secret found "
            "(tag with 'smtp-tova')\n"
            "Hint: Tag a secret with 'smtp-tova' or use --secret flag\n");

  auto taken = run({"alias", "set", "s", "jq .", "--short", "secret"});
  EXPECT_EQ(taken.status, 1);
  EXPECT_EQ(taken.err,
            "Error: failed to set alias: short name 'secret' of alias 's' is the command "
            "'torvane secret', which never runs an alias\n"
            "Hint: choose another one with --short\n");
  EXPECT_EQ(run({"alias", "get", "s"}).status, 1) << "the refused alias was stored";
}

}  // namespace
}  // namespace torvane::testing
