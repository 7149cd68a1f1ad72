/*
 * Runs whole command lines through a fixture tree and checks what comes of them: the handler
 * reached and the words it got, the flag values it can read, or the text left on the captured
 * output and error streams. Parsed values, recorded calls and captured text live in the tree, so a
 * new Tree per case keeps one run from colouring the next. Tests that need another flag, command
 * or handler usually change the tree first, call Execute, and then read the getters, `calls`,
 * `out` and `err`.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "cli_fixture.hpp"

namespace torvane::cli {
namespace {

using testing::Tree;

// `error` decides how a row is judged: when it is empty, `ran` and `positionals` are compared;
// otherwise both go unread and the run must fail without reaching a handler.
struct Case {
  std::string name;
  Args args;
  std::string ran;    // command path of the handler that ran ("" = none)
  Args positionals;   // what it received
  std::string error;  // expected error message ("" = success)
};

TEST(Parser, DispatchAndFlagForms) {
  // Flags are absent from `positionals`, except where the command takes its words raw. In a group
  // of shorthands the error quotes the rest of the group from the failing letter on: with -axz,
  // 'a' is accepted as a boolean, so the message says 'x' in -xz.
  const std::vector<Case> cases = {
      {"root without words", {}, "torvane", {}, ""},
      {"long flag with =", {"alias", "get", "x", "--type=smtp"}, "torvane alias get", {"x"}, ""},
      {"long flag, separate value",
       {"alias", "get", "--type", "smtp", "x"},
       "torvane alias get",
       {"x"},
       ""},
      {"short flag, separate value",
       {"alias", "get", "-t", "smtp", "x"},
       "torvane alias get",
       {"x"},
       ""},
      {"short flag, attached value",
       {"alias", "get", "-tsmtp", "x"},
       "torvane alias get",
       {"x"},
       ""},
      {"grouped short booleans", {"alias", "get", "-aV", "x"}, "torvane alias get", {"x"}, ""},
      {"flags before the subcommand",
       {"-V", "alias", "--all", "get", "x"},
       "torvane alias get",
       {"x"},
       ""},
      {"double dash ends flags", {"alias", "get", "--", "-x"}, "torvane alias get", {"-x"}, ""},
      {"lone dash is a word", {"alias", "get", "-"}, "torvane alias get", {"-"}, ""},
      {"command alias", {"alias", "rm", "x"}, "torvane alias delete", {"x"}, ""},
      {"second command alias", {"alias", "remove", "x"}, "torvane alias delete", {"x"}, ""},
      {"at least: enough",
       {"secret", "tag", "a", "b", "c"},
       "torvane secret tag",
       {"a", "b", "c"},
       ""},
      {"disabled flag parsing keeps every word",
       {"plugin", "jq", "--help", "-x", "--", "."},
       "torvane plugin",
       {"jq", "--help", "-x", "--", "."},
       ""},
      {"subcommand of a raw command", {"plugin", "scan"}, "torvane plugin scan", {}, ""},
      {"empty word is not a command", {""}, "torvane", {""}, ""},
      {"words after -- reach the root", {"--", "foo"}, "torvane", {"foo"}, ""},
      // Errors.
      {"exact count", {"alias", "get"}, "", {}, "accepts 1 arg(s), received 0"},
      {"exact count, too many", {"alias", "get", "a", "b"}, "", {}, "accepts 1 arg(s), received 2"},
      {"at least", {"secret", "tag", "x"}, "", {}, "requires at least 2 arg(s), only received 1"},
      {"unknown command", {"foo"}, "", {}, "unknown command \"foo\" for \"torvane\""},
      {"unknown command after flags",
       {"-V", "foo"},
       "",
       {},
       "unknown command \"foo\" for \"torvane\""},
      {"unknown command suggests",
       {"verson"},
       "",
       {},
       "unknown command \"verson\" for \"torvane\"\n\nDid you mean this?\n\tversion\n"},
      {"case differs: not a command",
       {"Plugin"},
       "",
       {},
       "unknown command \"Plugin\" for \"torvane\"\n\nDid you mean this?\n\tplugin\n"},
      {"unknown shorthand", {"-a"}, "", {}, "unknown shorthand flag: 'a' in -a"},
      {"unknown shorthand inside a group",
       {"alias", "get", "x", "-axz"},
       "",
       {},
       "unknown shorthand flag: 'x' in -xz"},
      {"unknown long flag", {"alias", "get", "x", "--nope=1"}, "", {}, "unknown flag: --nope"},
      {"local flag of another command",
       {"secret", "tag", "a", "b", "--type", "x"},
       "",
       {},
       "unknown flag: --type"},
      {"missing value", {"alias", "get", "x", "--type"}, "", {}, "flag needs an argument: --type"},
      {"missing shorthand value",
       {"alias", "get", "x", "-t"},
       "",
       {},
       "flag needs an argument: 't' in -t"},
      {"bad bool",
       {"alias", "get", "x", "--all=maybe"},
       "",
       {},
       "invalid argument \"maybe\" for \"-a, --all\" flag: expected true or false"},
      {"bad int",
       {"alias", "get", "x", "-n", "ten"},
       "",
       {},
       "invalid argument \"ten\" for \"-n, --count\" flag: not a whole number"},
      {"bad flag syntax", {"alias", "get", "x", "---all"}, "", {}, "bad flag syntax: ---all"},
      {"bad CSV",
       {"alias", "get", "x", "--tags", "a\"b"},
       "",
       {},
       "invalid argument \"a\\\"b\" for \"--tags\" flag: parse error on line 1, column 2: bare "
       "\" in non-quoted-field"},
  };
  // A failed ASSERT leaves the whole test, not just the iteration, so the rows after it are not
  // run; a failed EXPECT lets them go on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    auto st = tree.Execute(c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(st) << st.error().Message();
      // Exactly one handler may run. This has to be an ASSERT, because the next line indexes the
      // first name.
      ASSERT_EQ(tree.calls.names.size(), 1u);
      EXPECT_EQ(tree.calls.names[0], c.ran);
      EXPECT_EQ(tree.calls.args, c.positionals);
      EXPECT_EQ(tree.err.Text(), "");
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.error);
      EXPECT_TRUE(tree.calls.names.empty());
      // Only the start is compared, since a usage block or a pointer to help can follow the
      // message. The newline in the expected text still proves that the message ends there.
      EXPECT_TRUE(tree.err.Text().starts_with("Error: " + c.error + "\n")) << tree.err.Text();
    }
  }
}

// One command line mixes the value forms, and the values are then read back through the command
// that ran.
TEST(Parser, FlagValuesReachTheHandler) {
  Tree tree;
  // The equals sign after a shorthand is not part of the value, so -t=api gives "api". Slice
  // values are split as CSV and add up over repeated flags: a,"b,c" gives two items, the quoted
  // comma staying inside the second, and --tags=d adds a third. Integers may be written in
  // hexadecimal, so 0x10 reads as 16.
  ASSERT_TRUE(tree.Execute({"alias", "get", "x", "-t=api", "-a", "--tags", "a,\"b,c\"", "--tags=d",
                            "-n", "0x10", "-V"}));
  Command& get = tree.Find("alias get");
  EXPECT_EQ(get.GetString("type"), "api");
  EXPECT_TRUE(get.GetBool("all"));
  EXPECT_EQ(get.GetStringSlice("tags"), (std::vector<std::string>{"a", "b,c", "d"}));
  EXPECT_EQ(get.GetInt("count"), 16);
  EXPECT_TRUE(get.GetBool("verbose"));  // persistent flag of the root
  // The same flag can be read from the root and from the subcommand, wherever on the line it was
  // given.
  EXPECT_TRUE(tree.root->GetBool("verbose"));
  EXPECT_TRUE(get.Changed("type"));
  EXPECT_FALSE(get.Changed("help"));
  // Asking for a flag that does not exist yields an empty string, not a failure.
  EXPECT_EQ(get.GetString("no-such-flag"), "");
}

TEST(Parser, BoolFlagsTakeExplicitValues) {
  for (auto [word, want] : std::vector<std::pair<std::string, bool>>{{"--all=false", false},
                                                                     {"--all=true", true},
                                                                     {"-a=false", false},
                                                                     {"--all=0", false},
                                                                     {"--all=T", true}}) {
    Tree tree;
    // The flag is preset to the opposite of the wanted value, so the check passes only if parsing
    // stores something. Without it, --all=false would also pass on a flag that starts out false
    // and was never touched.
    tree.Find("alias get").Flags().Lookup("all")->bool_value = !want;
    ASSERT_TRUE(tree.Execute({"alias", "get", "x", word})) << word;
    EXPECT_EQ(tree.Find("alias get").GetBool("all"), want) << word;
  }
}

// A default stays until the flag is first given. That first value replaces it, and later ones are
// appended: with {"dev"} as default, -e prod leaves {"prod"}, and -e qa,ci then makes it {"prod",
// "qa", "ci"}.
TEST(Parser, SliceDefaultIsReplacedThenAppended) {
  Tree tree;
  tree.Find("alias get").Flags().StringSlice("env", "e", {"dev"}, "environments");
  ASSERT_TRUE(tree.Execute({"alias", "get", "x"}));
  EXPECT_EQ(tree.Find("alias get").GetStringSlice("env"), std::vector<std::string>{"dev"});

  Tree again;
  again.Find("alias get").Flags().StringSlice("env", "e", {"dev"}, "environments");
  ASSERT_TRUE(again.Execute({"alias", "get", "x", "-e", "prod", "-e", "qa,ci"}));
  EXPECT_EQ(again.Find("alias get").GetStringSlice("env"),
            (std::vector<std::string>{"prod", "qa", "ci"}));
}

// Free-text values (a description with commas) must reach the handler whole, in command-line
// order, and the flag shows as repeatable in help and completion.
TEST(Parser, ArrayFlagKeepsEveryValueAsTyped) {
  Tree tree;
  Command& get = tree.Find("alias get");
  get.Flags().StringArray("note", "N", "a `note`, repeatable");
  // Unlike a string slice, an array flag neither splits at commas nor strips quotes, so "b, c"
  // stays one item and the trailing comma of "a," survives. The four occurrences cover the long
  // and short forms, with separate and attached values.
  ASSERT_TRUE(
      tree.Execute({"alias", "get", "x", "--note", "b, c", "-N", "\"q\"", "--note=a,", "-Nz"}));
  EXPECT_EQ(get.GetStringSlice("note"), (std::vector<std::string>{"b, c", "\"q\"", "a,", "z"}));
  EXPECT_TRUE(get.Changed("note"));
  // The backquoted word in the description becomes the name of the value after --note, and the
  // description itself is shown without the backquotes.
  EXPECT_THAT(get.UsageString(),
              ::testing::HasSubstr("  -N, --note note      a note, repeatable\n"));

  Tree unset;
  ASSERT_TRUE(unset.Execute({"alias", "get", "x"}));
  // Registered after the run, so no command line has touched the flag: with no value given, the
  // list reads as empty.
  unset.Find("alias get").Flags().StringArray("note", "", "notes");
  EXPECT_TRUE(unset.Find("alias get").GetStringSlice("note").empty());
}

TEST(Parser, FailureWritesErrorThenUsageOnTheErrorStream) {
  Tree tree;
  auto st = tree.Execute({"alias", "get"});
  ASSERT_FALSE(st);
  std::string err = tree.err.Text();
  EXPECT_TRUE(
      err.starts_with("Error: accepts 1 arg(s), received 0\nUsage:\n"
                      "  torvane alias get <name> [flags]\n"))
      << err;
  EXPECT_TRUE(err.ends_with("\n\n")) << "usage is followed by an empty line";
  // The usage shown for a mistake must not reach standard output, where a pipe would take it for
  // the command's result.
  EXPECT_EQ(tree.out.Text(), "");
}

// A command typed correctly whose work fails gets its message once and its hint, no usage; a
// handler that finds the words wrong asks for the usage like the parser does.
TEST(Parser, HandlerFailuresShowUsageOnlyForUsageMistakes) {
  // Hides the Case of the enclosing namespace inside this test. For a usage mistake `err` is only
  // the beginning of the expected text; for other errors it is the whole of it.
  struct Case {
    Error error;
    std::string err;
  };
  const Case cases[] = {
      {Error("boom: disk"), "Error: boom: disk\n"},
      {Error("no store").WithHint("run 'torvane secret init'"),
       "Error: no store\nHint: run 'torvane secret init'\n"},
      {UsageMistake("version: -o FILE is required"),
       "Error: version: -o FILE is required\nUsage:\n  torvane version [flags]\n"},
  };
  for (const auto& c : cases) {
    Tree tree;
    // The handler holds `c` by reference, which is sound because the tree that owns the handler is
    // gone before the loop moves to the next case.
    tree.Find("version").run = [&](Command&, const Args&) -> Status { return Fail(c.error); };
    auto st = tree.Execute({"version"});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error.Message());
    // The usage-mistake mark has to survive the way out through Execute, not only the message.
    EXPECT_EQ(IsUsageMistake(st.error()), IsUsageMistake(c.error));
    std::string err = tree.err.Text();
    if (IsUsageMistake(c.error)) {
      EXPECT_TRUE(err.starts_with(c.err)) << err;
    } else {
      // Full equality is what proves that no usage text follows an ordinary failure.
      EXPECT_EQ(err, c.err);
    }
  }
}

// A word close to no command gets no suggestions, so the entire text can be compared: the message,
// then the pointer to help, and no usage block.
TEST(Parser, UnknownCommandPointsToHelp) {
  Tree tree;
  ASSERT_FALSE(tree.Execute({"nothing-close"}));
  EXPECT_EQ(tree.err.Text(),
            "Error: unknown command \"nothing-close\" for \"torvane\"\n"
            "Run 'torvane --help' for usage.\n");
}

// Help and version requests succeed without running a handler. Help also comes before the argument
// count: "alias get -h too many" prints help, although two words would otherwise be refused by a
// command that accepts one.
TEST(Parser, HelpAndVersionFlags) {
  struct HelpCase {
    Args args;
    std::string out_prefix;
  };
  const std::vector<HelpCase> cases = {
      {{"--version"}, "torvane version 1.3.0\n"},
      {{"-v"}, "torvane version 1.3.0\n"},
      {{"--help"}, "Secure plugin manager\n\nUsage:\n"},
      {{"-h"}, "Secure plugin manager\n\nUsage:\n"},
      {{"alias", "get", "--help"}, "Show alias definition\n\nUsage:\n"},
      {{"alias", "get", "-h", "too", "many"}, "Show alias definition\n\nUsage:\n"},
      {{"help", "alias", "get"}, "Show alias definition\n\nUsage:\n"},
      {{"help"}, "Secure plugin manager\n\nUsage:\n"},
      // Groups without a handler show their help when no word follows.
      {{"alias"}, "Manage command aliases\n\nUsage:\n  torvane alias [command]\n"},
      {{"secret"}, "Manage encrypted secrets\n\nUsage:\n"},
  };
  for (const auto& c : cases) {
    Tree tree;
    auto st = tree.Execute(c.args);
    ASSERT_TRUE(st) << c.args[0];
    EXPECT_TRUE(tree.out.Text().starts_with(c.out_prefix)) << tree.out.Text();
    EXPECT_EQ(tree.err.Text(), "");
    EXPECT_TRUE(tree.calls.names.empty());
  }
}

TEST(Parser, VersionFlagOnlyOnTheRoot) {
  Tree tree;
  ASSERT_FALSE(tree.Execute({"version", "--version"}));
  EXPECT_TRUE(tree.err.Text().starts_with("Error: unknown flag: --version\n"));

  // The version flag depends on the root having a version text: once that is cleared, -v is an
  // error.
  Tree no_version;
  no_version.root->version.clear();
  ASSERT_FALSE(no_version.Execute({"-v"}));
}

TEST(Parser, UnknownHelpTopic) {
  Tree tree;
  // An unknown topic still counts as success, although its report and the usage go to the error
  // stream.
  ASSERT_TRUE(tree.Execute({"help", "nope"}));
  EXPECT_TRUE(
      tree.err.Text().starts_with("Unknown help topic [`nope`]\nUsage:\n  torvane [flags]\n"))
      << tree.err.Text();
}

TEST(Parser, FirstRegisteredOfOneNameWinsAndBuiltInsCannotBeShadowed) {
  Tree tree;
  // As plugin commands are: added at run time, after the built-in groups.
  for (std::string name : {"version", "help", "completion", "jq", "jq"}) {
    auto& c = tree.root->Add(std::make_unique<Command>(name));
    c.short_text = "late " + name;
    c.run = [&tree](const Command& cmd, const Args&) -> Status {
      tree.calls.names.push_back("late " + cmd.Name());
      return Ok();
    };
  }
  // The built-in handler records the full command path, while the late one would have recorded
  // "late version", so the recorded name tells which of the two ran.
  ASSERT_TRUE(tree.Execute({"version"}));
  EXPECT_EQ(tree.calls.names, std::vector<std::string>{"torvane version"});

  Tree listed;
  for (std::string name : {"help", "jq", "jq"}) {
    auto& c = listed.root->Add(std::make_unique<Command>(name));
    c.short_text = "late " + name;
    c.run = [](Command&, const Args&) -> Status { return Ok(); };
  }
  // The late "help" does nothing, so if it had won there would be no help text for alias here.
  ASSERT_TRUE(listed.Execute({"help", "alias"}));
  EXPECT_TRUE(listed.out.Text().starts_with("Manage command aliases\n")) << listed.out.Text();
  ASSERT_TRUE(listed.Execute({"--help"}));
  std::string help = listed.out.Text();
  // The text searched for runs from help over jq straight to plugin, so a second jq line between
  // them would break the match.
  EXPECT_NE(help.find("  help        Help about any command\n  jq          late jq\n  plugin"),
            std::string::npos)
      << help;
  EXPECT_EQ(help.find("late help"), std::string::npos);
}

TEST(Parser, OwnShorthandWinsOverHelpShorthand) {
  Tree tree;
  // The command claims -h for a flag that takes a value. "example" must therefore become the host,
  // and the handler must run instead of help being shown.
  tree.Find("version").Flags().String("host", "h", "", "server");
  ASSERT_TRUE(tree.Execute({"version", "-h", "example"}));
  EXPECT_EQ(tree.Find("version").GetString("host"), "example");
  EXPECT_EQ(tree.calls.names, std::vector<std::string>{"torvane version"});
}

}  // namespace
}  // namespace torvane::cli
