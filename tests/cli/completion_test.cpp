/*
 * Sends completion requests through the fixture's command tree and compares the captured reply,
 * byte for byte, with what a shell script would read. A reply is one candidate per line, with a
 * tab before the description if it has one, then a last line of a colon and a number. In these
 * cases :4 ends replies that keep file names out, and :0 those that leave the word to the shell's
 * own file completion. Tests take a fresh Tree for each request, so output and flags from one do
 * not reach the next. The last tests cover the generated scripts and the command that prints them.
 */
#include "cli/completion.hpp"

#include <gtest/gtest.h>

#include "cli_fixture.hpp"

namespace torvane::cli {
namespace {

using testing::Tree;

// Runs "__complete <words...>" through Execute, as the shell scripts do.
std::string request(Tree& tree, Args words, bool descriptions = true) {
  // The request name goes in front of the typed words: {"alias", ""} runs as {"__complete",
  // "alias", ""}. The last word is the one being completed, and it is empty when nothing of it has
  // been typed yet.
  words.insert(words.begin(), descriptions ? "__complete" : "__completeNoDesc");
  auto st = tree.Execute(words);
  EXPECT_TRUE(st);
  // Even a request for an unknown command has to stay silent on stderr and report success. EXPECT
  // is used because gtest's ASSERT macros need a function that returns void.
  EXPECT_EQ(tree.err.Text(), "");
  return tree.out.Text();
}

TEST(Completion, Candidates) {
  struct Case {
    std::string name;
    Args words;
    std::string want;
  };
  // A single dash offers both spellings of a flag, two dashes only the long ones. With "--type x
  // --tags a --t", both names match the prefix, but --type has its one value and drops out while
  // --tags can take more. In the "after --" case the first -- ends the flags, so the second is a
  // positional word and gets :0 instead of a flag list. Backquotes in a flag's usage text are
  // removed, which turns "secret `kind`" into "secret kind".
  const std::vector<Case> cases = {
      {"top-level commands",
       {""},
       "alias\tManage command aliases\n"
       "completion\tGenerate the autocompletion script for the specified shell\n"
       "help\tHelp about any command\n"
       "plugin\tManage TORVANE plugins\n"
       "secret\tManage encrypted secrets\n"
       "version\tShow version information\n"
       ":4\n"},
      {"prefix", {"al"}, "alias\tManage command aliases\n:4\n"},
      {"no match still no files", {"zz"}, ":4\n"},
      {"subcommands", {"alias", ""}, "delete\tDelete an alias\nget\tShow alias definition\n:4\n"},
      {"flags of the command",
       {"alias", "get", "--"},
       "--all\tshow all\n--count\thow many\n--help\thelp for get\n--tags\ttags to match\n"
       "--type\tsecret kind\n--verbose\tverbose output\n:4\n"},
      {"short and long",
       {"alias", "get", "-"},
       "--all\tshow all\n-a\tshow all\n--count\thow many\n-n\thow many\n--help\thelp for get\n"
       "-h\thelp for get\n--tags\ttags to match\n--type\tsecret kind\n-t\tsecret kind\n"
       "--verbose\tverbose output\n-V\tverbose output\n:4\n"},
      {"long prefix", {"alias", "get", "--t"}, "--tags\ttags to match\n--type\tsecret kind\n:4\n"},
      {"a given flag is not offered again, a list flag is",
       {"alias", "get", "--type", "x", "--tags", "a", "--t"},
       "--tags\ttags to match\n:4\n"},
      {"flag value: left to the shell", {"alias", "get", "--type", ""}, ":0\n"},
      {"flag value after =", {"alias", "get", "--type="}, ":0\n"},
      {"positional of a leaf: files", {"alias", "get", ""}, ":0\n"},
      {"after a positional no subcommands", {"secret", "tag", "x", ""}, ":0\n"},
      {"raw command offers its subcommands", {"plugin", ""}, "scan\tScan plugins directory\n:4\n"},
      // A raw command's words are a tool's own: files, as for the tool run directly.
      {"files after a raw command's words", {"plugin", "jq", ""}, ":0\n"},
      {"files for a raw command's flags", {"plugin", "--"}, ":0\n"},
      {"files when no subcommand of a raw command matches", {"plugin", "x"}, ":0\n"},
      {"help completes command names", {"help", "ver"}, "version\tShow version information\n:4\n"},
      {"help of a group",
       {"help", "alias", ""},
       "delete\tDelete an alias\nget\tShow alias definition\n:4\n"},
      {"completion shells",
       {"completion", "f"},
       "fish\tGenerate the autocompletion script for fish\n:4\n"},
      {"unknown command", {"nope", ""}, ":0\n"},
      {"after --", {"alias", "get", "--", "--"}, ":0\n"},
      {"hidden request command is not offered", {"__"}, ":4\n"},
  };
  for (const auto& c : cases) {
    Tree tree;
    EXPECT_EQ(request(tree, c.words), c.want) << c.name;
  }
}

// A StringArray flag can be repeated, so --note stays on offer after use, while the single-valued
// --type given beside it disappears.
TEST(Completion, ArrayFlagIsOfferedAgainOnceGiven) {
  Tree tree;
  tree.Find("alias get").Flags().StringArray("note", "", "a note");
  EXPECT_EQ(request(tree, {"alias", "get", "--note", "x", "--type", "y", "--"}),
            "--all\tshow all\n--count\thow many\n--help\thelp for get\n--note\ta note\n"
            "--tags\ttags to match\n--verbose\tverbose output\n:4\n");
}

// A flag whose values the command can name completes them wherever the flag stands, with the
// positional words before it; other flags' values stay the shell's file names.
TEST(Completion, FlagValuesFromTheCommandsCompleter) {
  Args seen;
  struct Case {
    Args words;
    std::string want;
    Args positionals;
  };
  // The completer returns all three values each time, and the typed prefix then narrows them: "s"
  // leaves smtp, "g" leaves generic. In the third case -a takes no value, so x is the only
  // positional word passed on. The joined form --type=s is expected to stay with the shell.
  const std::vector<Case> cases = {
      {{"alias", "get", "--type", ""}, "api_key\tAn API key\nsmtp\ngeneric\n:4\n", {}},
      {{"alias", "get", "-t", "s"}, "smtp\n:4\n", {}},
      {{"alias", "get", "x", "-a", "--type", "g"}, "generic\n:4\n", {"x"}},
      {{"alias", "get", "--tags", ""}, ":0\n", {}},
      {{"alias", "get", "--type=s"}, ":0\n", {}},
  };
  for (const auto& c : cases) {
    Tree tree;
    // Registered under the long name, yet -t has to reach it too.
    tree.Find("alias get").flag_value_completers["type"] = [&seen](Command&, const Args& args,
                                                                   std::string_view) {
      seen = args;
      return std::vector<std::string>{"api_key\tAn API key", "smtp", "generic"};
    };
    // No case expects this marker, so a completer that never ran fails the comparison below
    // instead of passing as an empty list.
    seen = {"unset"};
    EXPECT_EQ(request(tree, c.words), c.want) << ::testing::PrintToString(c.words);
    if (c.want != ":0\n") {
      EXPECT_EQ(seen, c.positionals);
    }
  }
}

TEST(Completion, WithoutDescriptions) {
  Tree tree;
  EXPECT_EQ(request(tree, {"alias", ""}, false), "delete\nget\n:4\n");
}

TEST(Completion, CustomPositionalCandidates) {
  Tree tree;
  // args holds the positional words before the one being completed, so candidates are given for
  // the first position only.
  tree.Find("alias get").complete_args = [](Command&, const Args& args, std::string_view) {
    std::vector<std::string> out;
    if (args.empty()) out = {"jq-pretty\tpretty JSON", "jq-raw", "xh-get"};
    return out;
  };
  EXPECT_EQ(request(tree, {"alias", "get", "jq"}), "jq-pretty\tpretty JSON\njq-raw\n:4\n");
  Tree second;
  second.Find("alias get").complete_args = tree.Find("alias get").complete_args;
  // With jq-raw already given, the completer returns nothing and the reply is still :4. The same
  // command without a completer answers :0.
  EXPECT_EQ(request(second, {"alias", "get", "jq-raw", ""}), ":4\n");
}

TEST(Completion, RequestCommandIsOnlyAddedWhenCalled) {
  Tree tree;
  ASSERT_TRUE(tree.Execute({"--help"}));
  // Checked after a normal run, because it is Execute that could leave the request command behind
  // in the tree.
  EXPECT_EQ(tree.root->FindChild("__complete"), nullptr);
  EXPECT_EQ(tree.out.Text().find("__complete"), std::string::npos);
}

TEST(Completion, ScriptsNameTheProgramAndTheRequest) {
  for (const auto& script : {BashScript("torvane", true), ZshScript("torvane", true),
                             FishScript("torvane", true), PowerShellScript("torvane", true)}) {
    EXPECT_NE(script.find("torvane"), std::string::npos);
    EXPECT_NE(script.find("__complete"), std::string::npos);
    // Both placeholders must be gone from the finished script, wherever the template uses them.
    EXPECT_EQ(script.find("@NAME@"), std::string::npos);
    EXPECT_EQ(script.find("@REQ@"), std::string::npos);
  }
  // A hyphen in the program name becomes an underscore in the shell function name, so my-tool
  // gives __my_tool_complete.
  EXPECT_NE(BashScript("my-tool", false).find("__my_tool_complete() {"), std::string::npos);
  // "__complete" is also a prefix of this longer name, so the search in the loop above could not
  // tell the two requests apart.
  EXPECT_NE(FishScript("torvane", false).find("__completeNoDesc"), std::string::npos);
}

TEST(Completion, CommandPrintsTheScript) {
  Tree tree;
  ASSERT_TRUE(tree.Execute({"completion", "bash"}));
  EXPECT_EQ(tree.out.Text(), BashScript("torvane", true));

  Tree nodesc;
  ASSERT_TRUE(nodesc.Execute({"completion", "zsh", "--no-descriptions"}));
  EXPECT_EQ(nodesc.out.Text(), ZshScript("torvane", false));

  Tree extra;
  ASSERT_FALSE(extra.Execute({"completion", "fish", "extra"}));
  // Only the first line of the error is pinned.
  EXPECT_TRUE(extra.err.Text().starts_with(
      "Error: unknown command \"extra\" for \"torvane completion fish\"\n"));
}

}  // namespace
}  // namespace torvane::cli
