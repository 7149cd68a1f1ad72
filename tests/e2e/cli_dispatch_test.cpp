// The command front end of the built program: the version flag's fast path, and unknown words
// and bad flags, reported by the parser and once more by the entry point with exit status 1.
#include <gtest/gtest.h>

#include "support/process.hpp"

namespace torvane::testing {
namespace {

class CliDispatch : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args) { return RunTorvane(home_.path(), args); }
  TempDir home_;
};

TEST_F(CliDispatch, VersionFlag) {
  for (const std::string flag : {"--version", "-v"}) {
    auto r = run({flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out, "torvane version 1.3.0\n") << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
}

TEST_F(CliDispatch, UnknownCommand) {
  auto r = run({"foo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The parser's report, then the entry point's bare message.
  EXPECT_EQ(r.err,
            "Error: unknown command \"foo\" for \"torvane\"\n"
            "Run 'torvane --help' for usage.\n"
            "unknown command \"foo\" for \"torvane\"\n");
}

TEST_F(CliDispatch, UnknownCommandWithSuggestion) {
  auto r = run({"verison"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "Error: unknown command \"verison\" for \"torvane\"\n\nDid you mean this?\n\tversion\n\n"
      "Run 'torvane --help' for usage.\n"
      "unknown command \"verison\" for \"torvane\"\n\nDid you mean this?\n\tversion\n\n");
}

TEST_F(CliDispatch, UnknownFlag) {
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-a"}, "unknown shorthand flag: 'a' in -a"},
           {{"--alias"}, "unknown flag: --alias"},
           {{"completion", "bash", "--nope"}, "unknown flag: --nope"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: " + message + "\nUsage:\n")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n\n" + message + "\n")) << r.err;
  }
}

}  // namespace
}  // namespace torvane::testing
