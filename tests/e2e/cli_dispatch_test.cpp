// The command front end of the built program: the version flag's fast path, and an unknown word
// reported by the parser and once more by the entry point with exit status 1. The other reports
// are checked in process: tests/cmd/execute_test.cpp.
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
  EXPECT_EQ(r.err,
            "Error: unknown command \"foo\" for \"torvane\"\n"
            "Run 'torvane --help' for usage.\n");
}

}  // namespace
}  // namespace torvane::testing
