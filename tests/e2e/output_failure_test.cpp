// Output that never arrives: standard output on /dev/full, on a file of a full disk, or on a
// pipe whose reader went away. A run whose output was lost must not report success.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fault.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

struct OutputCase {
  std::string name;
  std::vector<std::string> args;
  std::string input;
};

// Commands that print results, help or confirmations, each on a store with one secret.
const std::vector<OutputCase>& outputCases() {
  static const std::vector<OutputCase> cases = {
      {"SecretGetField", {"secret", "get", "api", "--field", "value"}, ""},
      {"SecretGet", {"secret", "get", "api"}, ""},
      {"SecretList", {"secret", "list"}, ""},
      {"SecretListJson", {"secret", "list", "--json"}, ""},
      {"SecretSet", {"secret", "set", "other", "--value", "v"}, ""},
      {"SecretTag", {"secret", "tag", "api", "a,b"}, ""},
      {"AliasList", {"alias", "list"}, ""},
      {"AliasGet", {"alias", "get", "jq-pretty"}, ""},
      {"PluginList", {"plugin", "list"}, ""},
      {"Version", {"version"}, ""},
      {"VersionFlag", {"--version"}, ""},
      {"Welcome", {}, ""},
      {"Help", {"--help"}, ""},
      {"HelpTopic", {"help", "secret"}, ""},
      {"Completion", {"completion", "bash"}, ""},
  };
  return cases;
}

class OutputFailure : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    home_ = dir_.path();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"secret", "init", "--method", "age"},
             {"secret", "set", "api", "--type", "api_key", "--value", "sk-123"},
             {"alias", "set", "jq-pretty", "jq -C ."}}) {
      auto r = RunTorvane(home_, args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
  }
  // The command with its standard output sent to `target` by a shell redirection.
  RunResult runInto(const OutputCase& c, const std::string& target) {
    RunOptions o;
    o.through = {"/bin/sh", "-c", "exec \"$@\" > " + target, "sh"};
    if (!c.input.empty()) o.stdin_data = c.input;
    return RunTorvane(home_, c.args, o);
  }
  const OutputCase& param() const { return outputCases()[GetParam()]; }

  TempDir dir_;
  std::string home_;
};

TEST_P(OutputFailure, DevFullFailsTheRun) {
  auto r = runInto(param(), "/dev/full");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("failed to write output: No space left on device"));
}

TEST_P(OutputFailure, FullDiskFailsTheRun) {
  std::string why;
  auto disk = SmallDisk::Mount(1 << 20, &why);
  if (!disk) GTEST_SKIP() << why;
  disk->Fill();
  std::string target = *disk / "out.txt";
  auto r = runInto(param(), target);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("failed to write output: No space left on device"));
  EXPECT_EQ(fs::file_size(target), 0u);
}

// With SIGPIPE ignored (as some parents leave it) the write fails with EPIPE: the reader
// chose to stop reading, so the run ends without a message.
TEST_P(OutputFailure, ClosedPipeEndsQuietly) {
  RunOptions o;
  o.through = {"/usr/bin/python3", "-c",
               "import os, subprocess, sys\n"
               "r, w = os.pipe()\n"
               "os.close(r)\n"
               "sys.exit(subprocess.run(sys.argv[1:], stdout=w, restore_signals=False)"
               ".returncode)\n"};
  auto r = RunTorvane(home_, param().args, o);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("failed to write output")));
}

INSTANTIATE_TEST_SUITE_P(Commands, OutputFailure, ::testing::Range<size_t>(0, outputCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return outputCases()[info.param].name;
                         });

// A question the user never saw is not answered: the store keeps the secret.
TEST(PromptFailure, UnwrittenQuestionEndsTheRunAndChangesNothing) {
  TempDir home;
  ASSERT_EQ(RunTorvane(home.path(), {"secret", "init", "--method", "age"}).status, 0);
  ASSERT_EQ(RunTorvane(home.path(), {"secret", "set", "api", "--value", "v"}).status, 0);
  RunOptions o;
  o.through = {"/bin/sh", "-c", "exec \"$@\" > /dev/full", "sh"};
  o.stdin_data = "y\n";
  auto r = RunTorvane(home.path(), {"secret", "delete", "api"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to write prompt: No space left on device"));
  auto get = RunTorvane(home.path(), {"secret", "get", "api", "--field", "value"});
  EXPECT_EQ(get.out, "v\n") << get.err;
}

// A confirmation whose answer cannot be read (standard input a directory: EISDIR) is an
// error, not a "no"; the end of input still is a "no".
TEST(PromptFailure, ReadErrorIsAnErrorAndEndOfInputCancels) {
  TempDir home;
  ASSERT_EQ(RunTorvane(home.path(), {"secret", "init", "--method", "age"}).status, 0);
  ASSERT_EQ(RunTorvane(home.path(), {"secret", "set", "api", "--value", "v"}).status, 0);
  RunOptions from_dir;
  from_dir.through = {"/bin/sh", "-c", "exec \"$@\" < /", "sh"};
  for (const auto& args : std::vector<std::vector<std::string>>{{"secret", "delete", "api"},
                                                                {"secret", "reset"}}) {
    auto r = RunTorvane(home.path(), args, from_dir);
    EXPECT_EQ(r.status, 1) << args[1] << ": " << r.out;
    EXPECT_THAT(r.err, HasSubstr("failed to read the answer: read standard input: Is a directory"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Cancelled")));
  }
  auto ended = RunTorvane(home.path(), {"secret", "delete", "api"});
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_THAT(ended.out, HasSubstr("Cancelled"));
  auto get = RunTorvane(home.path(), {"secret", "get", "api", "--field", "value"});
  EXPECT_EQ(get.out, "v\n") << get.err;
}

}  // namespace
}  // namespace torvane::testing
