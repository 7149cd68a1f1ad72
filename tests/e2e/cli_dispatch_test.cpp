// The command front end of the built program: version flag, help, unknown words, bad flags.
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

TEST_F(CliDispatch, HelpListsCommandsSortedWithBuiltIns) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << args[0] << r.err;
    EXPECT_EQ(r.err, "");
    const std::string& out = r.out;
    EXPECT_NE(out.find("Usage:\n  torvane [flags]\n  torvane [command]\n\nAvailable Commands:\n"),
              std::string::npos)
        << out;
    // Sorted by name, including the built-in help and completion commands.
    std::vector<std::string> names = {"alias", "completion", "credits", "email",
                                      "help",  "plugin",     "secret",  "version"};
    size_t last = 0;
    for (const auto& name : names) {
      size_t at = out.find("\n  " + name + " ");
      ASSERT_NE(at, std::string::npos) << name << "\n" << out;
      EXPECT_GT(at, last) << name << " out of order";
      last = at;
    }
    EXPECT_EQ(out.find("__complete"), std::string::npos);
    EXPECT_NE(out.find("Flags:\n  -h, --help      help for torvane\n"
                       "  -v, --version   version for torvane\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(out.ends_with(
        "\nUse \"torvane [command] --help\" for more information about a command.\n"));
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

TEST_F(CliDispatch, GroupWithoutHandlerShowsItsHelp) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"completion"}, {"completion", "nonsense"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(
        r.out.starts_with("Generate the autocompletion script for torvane for the "
                          "specified shell.\n"))
        << r.out;
    EXPECT_NE(r.out.find("Available Commands:\n  bash        Generate the autocompletion script "
                         "for bash\n  fish "),
              std::string::npos)
        << r.out;
  }
}

TEST_F(CliDispatch, HelpCommandForASubcommand) {
  auto r = run({"help", "completion", "zsh"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Generate the autocompletion script for the zsh shell.\n"));
  EXPECT_NE(r.out.find("Usage:\n  torvane completion zsh\n\nFlags:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("      --no-descriptions   disable completion descriptions\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace torvane::testing
