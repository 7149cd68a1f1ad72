#include "cmd/root.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace torvane::cmd {
namespace {

TEST(Root, GroupsJoinInTheirFixedOrder) {
  auto root = NewRootCommand();
  std::vector<std::string> names;
  for (const auto& c : root->Commands()) names.push_back(c->Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{"alias", "email", "plugin", "credits", "secret", "version"}));
}

// The fast paths decide without the tree: their words must be the tree's own.
TEST(Root, EveryTopLevelCommandIsABuiltinWord) {
  auto root = NewRootCommand();
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  root->SetOut(sink);
  root->SetErr(sink);
  // Executing adds the parser's own commands.
  ASSERT_TRUE(root->Execute({"help", "version"}));
  std::vector<std::string> names;
  for (const auto& c : root->Commands()) {
    names.push_back(c->Name());
    EXPECT_FALSE(shouldCheckAlias(c->Name())) << c->Name();
  }
  (void)std::fclose(sink);
  EXPECT_EQ(names.size(), 8u);
  for (const char* word : {"Plugin", "jq", "", "helpx", "vers", "__complete", "-a"}) {
    EXPECT_TRUE(shouldCheckAlias(word)) << word;
  }
}

}  // namespace
}  // namespace torvane::cmd
