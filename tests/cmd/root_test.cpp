#include "cmd/root.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "cmd/command_table.hpp"

namespace torvane::cmd {
namespace {

TEST(Root, GroupsJoinInTheirFixedOrder) {
  auto root = NewRootCommand();
  std::vector<std::string> names;
  for (const auto& c : root->Commands()) names.push_back(c->Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{"alias", "email", "plugin", "credits", "secret", "version"}));
}

// The fast paths decide from the command table without building the tree, and the words an
// alias short name or a plugin command may not take come from it too: a command that joins the
// root without a row of the table fails here.
TEST(Root, TheCommandTableDescribesEveryTopLevelCommand) {
  // Executing adds the parser's own commands; a completion request adds its hidden one.
  std::set<std::string> words;
  for (std::string_view first :
       {cli::kHelpCommandName, cli::kCompleteRequestName, cli::kCompleteRequestNoDescName}) {
    auto root = NewRootCommand();
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    root->SetOut(sink);
    root->SetErr(sink);
    EXPECT_TRUE(root->Execute({std::string(first), ""})) << first;
    (void)std::fclose(sink);
    for (const auto& c : root->Commands()) {
      words.insert(c->Name());
      for (const auto& alias : c->aliases) words.insert(alias);
    }
  }
  for (const auto& word : words) {
    const CommandRow* row = FindCommandRow(word);
    ASSERT_NE(row, nullptr) << "'" << word << "' joins the root without a row in the table";
    EXPECT_FALSE(shouldCheckAlias(word)) << word;
    EXPECT_TRUE(IsBuiltinCommandWord(word)) << word;
  }
  std::set<std::string> rows;
  for (const auto& row : CommandTable()) rows.insert(std::string(row.word));
  EXPECT_EQ(rows, words) << "a row names no command of the tree";
  auto reserved = BuiltinCommandWords();
  EXPECT_EQ(std::set<std::string>(reserved.begin(), reserved.end()), rows);
  for (const char* word : {"Plugin", "jq", "", "helpx", "vers", "-a"}) {
    EXPECT_TRUE(shouldCheckAlias(word)) << word;
  }
}

// Only the commands that need the plugin command words scan the installed plugins before
// they run.
TEST(Root, OnlyCommandsThatReachPluginsScanThem) {
  auto scans = [](std::vector<std::string> words) {
    std::vector<char*> argv;
    std::string name = "torvane";
    argv.push_back(name.data());
    for (auto& w : words) argv.push_back(w.data());
    return shouldLoadPlugins(static_cast<int>(argv.size()), argv.data());
  };
  for (const char* word : {"--version", "-v", "--help", "-h", "version", "help", "credits",
                           "completion", "plugin", "alias", "secret", "email"}) {
    EXPECT_FALSE(scans({word, "x"})) << word;
  }
  for (const char* word : {"jq", "Plugin", "__complete", "-a"}) {
    EXPECT_TRUE(scans({word, "x"})) << word;
  }
  EXPECT_FALSE(scans({}));
}

}  // namespace
}  // namespace torvane::cmd
