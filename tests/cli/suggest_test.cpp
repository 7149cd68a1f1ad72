/*
 * Checks the edit distance between two words, then the command names offered for a mistyped word
 * and the message text made from them. The names are looked up among the children of a fixture
 * tree's root, to which one hidden command is added.
 */
#include "cli/suggest.hpp"

#include <gtest/gtest.h>

#include "cli_fixture.hpp"

namespace torvane::cli {
namespace {

TEST(Suggest, Levenshtein) {
  struct Case {
    std::string a, b;
    int want;
  };
  // Case costs nothing, and two swapped neighbours count as two edits: "verison" is 2 away from
  // "version".
  for (const auto& c : std::vector<Case>{{"", "", 0},
                                         {"", "abc", 3},
                                         {"version", "version", 0},
                                         {"verison", "version", 2},
                                         {"vrsion", "version", 1},
                                         {"VERSION", "version", 0},
                                         {"kitten", "sitting", 3},
                                         {"secret", "credits", 5}}) {
    EXPECT_EQ(Levenshtein(c.a, c.b), c.want) << c.a << " / " << c.b;
    // The distance must be the same in both directions.
    EXPECT_EQ(Levenshtein(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(Suggest, CloseOrPrefixNamesOfListedCommands) {
  testing::Tree tree;
  // Its name also begins with "ver", so the prefix rows below would list it too if hidden commands
  // were not left out.
  auto& hidden = tree.root->Add(std::make_unique<Command>("versions-internal"));
  hidden.hidden = true;
  hidden.run = [](Command&, const Args&) -> Status { return Ok(); };
  struct Case {
    std::string typed;
    std::vector<std::string> want;
  };
  for (const auto& c : std::vector<Case>{
           {"verson", {"version"}},
           {"ver", {"version"}},  // prefix, although 4 edits away
           {"Ver", {"version"}},  // prefix without case
           {"s", {"secret"}},     // prefix
           {"alais", {"alias"}},  // two edits
           {"plugins", {"plugin"}},
           {"zzzzzz", {}},
           {"versions-internal", {}},  // hidden commands are never offered
       }) {
    EXPECT_EQ(SuggestionsFor(*tree.root, c.typed), c.want) << c.typed;
  }
  EXPECT_EQ(SuggestionText(*tree.root, "secrt"), "\n\nDid you mean this?\n\tsecret\n");
  EXPECT_EQ(SuggestionText(*tree.root, "qqqqqq"), "");
}

}  // namespace
}  // namespace torvane::cli
