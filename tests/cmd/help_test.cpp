// Help texts of the command tree, run in-process.
#include <gtest/gtest.h>

#include "cmd_fixture.hpp"

namespace torvane::cmd::testing {
namespace {

using HelpCommand = CommandTest;

// The three ways to ask for the root's help must give the same layout.
TEST_F(HelpCommand, HelpListsCommandsSortedWithBuiltIns) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
    auto r = run(args);
    ASSERT_TRUE(r.ok) << args[0] << r.err;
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
      // The newline and two blanks before the name tie the match to the start of a list line, so a
      // mention inside a description or the --version flag does not count. Each position must lie
      // beyond the previous one, which proves the order.
      size_t at = out.find("\n  " + name + " ");
      ASSERT_NE(at, std::string::npos) << name << "\n" << out;
      EXPECT_GT(at, last) << name << " out of order";
      last = at;
    }
    // The command behind shell completion stays out of the list.
    EXPECT_EQ(out.find("__complete"), std::string::npos);
    EXPECT_NE(out.find("Flags:\n  -h, --help      help for torvane\n"
                       "  -v, --version   version for torvane\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(out.ends_with(
        "\nUse \"torvane [command] --help\" for more information about a command.\n"));
  }
}

TEST_F(HelpCommand, GroupWithoutHandlerShowsItsHelp) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"completion"}}) {
    auto r = run(args);
    EXPECT_TRUE(r.ok);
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

TEST_F(HelpCommand, HelpCommandForASubcommand) {
  auto r = run({"help", "completion", "zsh"});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.out.starts_with("Generate the autocompletion script for the zsh shell.\n"));
  EXPECT_NE(r.out.find("Usage:\n  torvane completion zsh\n\nFlags:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("      --no-descriptions   disable completion descriptions\n"),
            std::string::npos)
      << r.out;
}

// Every command's help, the groups' above all, names its usage once: a long text that carried
// its own "Usage:" block would show two.
TEST_F(HelpCommand, EveryHelpShowsUsageOnce) {
  std::vector<std::vector<std::string>> paths = {{}};
  auto root = NewRootCommand();
  // Walks the tree level by level: the list starts with the empty path of the root and grows while
  // it is read, each path adding those of its children. An index is used because push_back may
  // move the elements, which would invalidate iterators.
  for (size_t i = 0; i < paths.size(); ++i) {
    const cli::Command* cmd = root.get();
    for (const auto& word : paths[i]) cmd = cmd->FindChild(word);
    for (const cli::Command* sub : cmd->SortedCommands()) {
      // A copy, since the path is extended by the child's name and the parent's own entry must
      // stay as it is.
      auto path = paths[i];
      path.push_back(sub->Name());
      paths.push_back(path);
    }
  }
  // Guards against a walk that finds next to nothing, which would let the loop below pass without
  // checking much.
  ASSERT_GT(paths.size(), 20u);
  for (auto args : paths) {
    // Also makes the root's empty path non-empty, so args[0] below exists.
    args.push_back("--help");
    auto r = run(args);
    ASSERT_TRUE(r.ok) << args[0] << r.err;
    size_t first = r.out.find("Usage:");
    ASSERT_NE(first, std::string::npos) << r.out;
    // Searching from one character past the first match finds a second one, if there is any.
    EXPECT_EQ(r.out.find("Usage:", first + 1), std::string::npos) << r.out;
  }
}

// The output goes to a capture and not to a terminal, so the help must open with its description
// and leave out the welcome line.
TEST_F(HelpCommand, RootHelpOffATerminalHasNoBanner) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"help"}}) {
    auto r = run(args);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_TRUE(r.out.starts_with("TORVANE is a secure and calm plugin manager for developers\n"))
        << r.out;
    EXPECT_EQ(r.out.find("Welcome to the peaceful world"), std::string::npos);
  }
}

}  // namespace
}  // namespace torvane::cmd::testing
