// The alias commands run in-process against a real store under a temporary HOME.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cmd_fixture.hpp"

namespace torvane::cmd::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using torvane::testing::ReadFileOrEmpty;
using torvane::testing::TempDir;
using torvane::testing::WriteFileOrDie;

// Adds the path of the alias store to the command fixture, so tests can compare the stored file
// byte for byte with what the commands print.
class AliasCommand : public CommandTest {
 protected:
  // Built on home_, not on the current HOME: after useHome points elsewhere, this still names the
  // first home's file.
  std::string store() const { return home_ / ".torvane/scripts/aliases.trove"; }
};

// The steps build on each other through one store file: two aliases are set, listed, read and
// deleted, so their order can't be changed freely.
TEST_F(AliasCommand, SetListGetDelete) {
  auto r = run({"alias", "set", "jq-pretty", "jq -C ."});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.out,
            "✓ Alias 'jq-pretty' created successfully\n  Short name: jqprt\n\nRun with:\n"
            "  torvane -a jqprt\n  torvane alias run jq-pretty\n");
  // The whole file is compared. The command line has been split into a tool and its arguments, and
  // the description and usage, which weren't given, are filled in from the tool and the alias
  // name.
  EXPECT_EQ(ReadFileOrEmpty(store()),
            "[alias]\n[alias.jq-pretty]\nshort = 'jqprt'\ndescription = 'Alias for jq'\n"
            "command = 'jq'\nargs = ['-C', '.']\nparams = []\nusage = 'jq-pretty'\n");

  // The parameter list is split at the comma and trimmed, then shows up as "<url> <token>" in the
  // hints and in the stored usage.
  r = run({"alias", "set", "api-test", "xh GET ${url} ${token}", "--params", "url, token", "-d",
           "Call an API"});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.out,
            "✓ Alias 'api-test' created successfully\n  Short name: aptst\n\nRun with:\n"
            "  torvane -a aptst <url> <token>\n  torvane alias run api-test <url> <token>\n");

  r = run({"alias", "list"});
  ASSERT_TRUE(r.ok) << r.err;
  // Sorted by name, not by the time of setting. An alias with parameters shows their number after
  // the tool.
  EXPECT_EQ(r.out,
            "Configured aliases (2):\n\n"
            "NAME        SHORT   COMMAND         DESCRIPTION\n"
            "────        ─────   ───────         ───────────\n"
            "api-test    aptst   xh <2 params>   Call an API\n"
            "jq-pretty   jqprt   jq              Alias for jq\n"
            "\nAlias file: " +
                store() + "\n");

  r = run({"alias", "get", "api-test"});
  ASSERT_TRUE(r.ok) << r.err;
  // The two times differ from run to run, so they are matched by pattern. The brackets, braces and
  // dollar signs are escaped because they are literal output here.
  std::regex want(
      "Alias: api-test\nDescription: Call an API\nCommand: xh\nArgs: \\[GET \\$\\{url\\} "
      "\\$\\{token\\}\\]\nParams: \\[url token\\]\nUsage: api-test <url> <token>\n\n"
      "Created: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\nUpdated: \\d{4}-\\d\\d-\\d\\d "
      "\\d\\d:\\d\\d:\\d\\d\n");
  EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;
  r = run({"alias", "get", "jq-pretty"});
  EXPECT_THAT(r.out, HasSubstr("Args: [-C .]\nUsage: jq-pretty\n"));  // no Params line

  // Alias names are case-sensitive, so another spelling of an existing name isn't found.
  r = run({"alias", "get", "JQ-Pretty"});
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.err, HasSubstr("failed to get alias: alias not found: JQ-Pretty\n"));
  EXPECT_EQ(r.message, "failed to get alias: alias not found: JQ-Pretty");

  for (const char* verb : {"delete", "rm"}) {
    // Comparing with a std::string compares the text; two char pointers would compare addresses.
    // "delete" removes jq-pretty and "rm" removes api-test.
    r = run({"alias", verb, verb == std::string("rm") ? "api-test" : "jq-pretty"});
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_THAT(r.out, StartsWith("✓ Alias '"));
    EXPECT_THAT(r.out, HasSubstr("' deleted successfully\n"));
  }
  // Deleting the last alias keeps the file with its bare header instead of removing it.
  EXPECT_EQ(ReadFileOrEmpty(store()), "[alias]\n");
  r = run({"alias", "remove", "jq-pretty"});
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.err, HasSubstr("failed to delete alias: alias not found: jq-pretty"));

  r = run({"alias", "list"});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.out,
            "No aliases configured.\n\nCreate your first alias:\n"
            "  torvane alias set jq-pretty \"jq -C .\" --description \"Pretty print JSON\"\n");
}

TEST_F(AliasCommand, SetFormsAndRefusals) {
  // Words after "--" and one quoted word give the same alias.
  ASSERT_TRUE(run({"alias", "set", "a", "--", "jq", "-C", "."}).ok);
  const std::string words = ReadFileOrEmpty(store());
  // Setting an existing name replaces the alias. Runs of blanks and tabs between words count as
  // one separator, so the file comes out identical.
  ASSERT_TRUE(run({"alias", "set", "a", "jq  -C\t."}).ok);
  EXPECT_EQ(ReadFileOrEmpty(store()), words);

  // With --args the tool is taken whole and extra words are dropped.
  auto r = run({"alias", "set", "b", "yq", "ignored", "words", "--args", " -o=json , a b ,", "-s",
                "bee", "-u", "b <file>"});
  ASSERT_TRUE(r.ok) << r.err;
  // The --args text is split at commas and trimmed: " -o=json , a b ," gives '-o=json', 'a b' with
  // its inner blank, and an empty argument for the trailing comma.
  EXPECT_THAT(ReadFileOrEmpty(store()),
              HasSubstr("[alias.b]\nshort = 'bee'\ndescription = 'Alias for yq'\n"
                        "command = 'yq'\nargs = ['-o=json', 'a b', '']\nparams = []\n"
                        "usage = 'b <file>'\n"));
  // Taken after the last successful set, to show below that the refused ones changed nothing.
  const std::string before = ReadFileOrEmpty(store());

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // In the first row --args makes "jq -C" one whole tool name, which the whitelist lacks although
  // it has "jq". The description of 201 characters is one over the limit.
  const std::vector<Case> cases = {
      {{"alias", "set", "c", "jq -C", "--args", "."},
       "failed to set alias: security validation failed: command not in whitelist: 'jq -C' "
       "(allowed: fzf, jq, xh, glow, yq, gdu, k9s, kdash, task)"},
      {{"alias", "set", "c", "curl http://x"},
       "failed to set alias: security validation failed: command not in whitelist: 'curl'"},
      {{"alias", "set", "c", "  \t "}, "command cannot be empty"},
      {{"alias", "set", "c", "jq .a|.b"},
       "failed to set alias: security validation failed: shell metacharacters not allowed: "
       "'|' in '.a|.b'"},
      {{"alias", "set", "c", "jq ${x}", "-p", "y"},
       "failed to set alias: security validation failed: parameter declared but not used in "
       "args: 'y'"},
      {{"alias", "set", "c", "jq", "-d", std::string(201, 'd')},
       "failed to set alias: invalid alias: alias description too long (max 200 chars)"},
      {{"alias", "set", "c"}, "requires at least 2 arg(s), only received 1"},
      {{"alias", "get"}, "accepts 1 arg(s), received 0"},
  };
  for (const auto& c : cases) {
    r = run(c.args);
    EXPECT_FALSE(r.ok) << c.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(r.out, "");
  }
  // One comparison covers the whole table: a refused set must not leave a partial alias behind.
  EXPECT_EQ(ReadFileOrEmpty(store()), before);
}

TEST_F(AliasCommand, ExportAndImport) {
  ASSERT_TRUE(run({"alias", "set", "with space", "jq -r .name", "-s", "ws"}).ok);
  ASSERT_TRUE(run({"alias", "set", "v1.2", "yq -P", "-d", "it's \"quoted\" — ünïcode"}).ok);
  TempDir work;
  const std::string out = work / "backup.trove";
  // The target already exists, so the export has to replace its content rather than append or
  // refuse.
  WriteFileOrDie(out, "previous content");
  auto r = run({"alias", "export", out});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.out, "✓ Exported 2 aliases to " + out + "\n");
  // An export is an exact copy of the store, which is why the imported file can be compared with
  // it below.
  EXPECT_EQ(ReadFileOrEmpty(out), ReadFileOrEmpty(store()));
  // A name with a dot needs quotes in the section header, or "v1.2" would read as nested sections.
  // The description holds an apostrophe and so uses double quotes with escapes.
  EXPECT_THAT(ReadFileOrEmpty(out), HasSubstr("[alias.'v1.2']\nshort = 'v1.2'\n"
                                              "description = \"it's \\\"quoted\\\" — ünïcode\"\n"));

  // Into a fresh home: names with spaces, dots, quotes and non-ASCII text come back whole.
  TempDir other;
  useHome(other.path());
  r = run({"alias", "import", out});
  ASSERT_TRUE(r.ok) << r.err;
  // Import lists each alias with the command it will run, so the user sees what a file from
  // elsewhere brought in.
  EXPECT_EQ(r.out,
            "Added alias 'v1.2' (short name 'v1.2'): yq -P\n"
            "Added alias 'with space' (short name 'ws'): jq -r .name\n"
            "✓ Imported 2 aliases from " +
                out + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileOrEmpty(other / ".torvane/scripts/aliases.trove"), ReadFileOrEmpty(out));
  r = run({"alias", "get", "v1.2"});
  EXPECT_THAT(r.out, HasSubstr("Description: it's \"quoted\" — ünïcode\n"));
  // Returns to the first home before the failing import, because store() is compared before and
  // after it.
  useHome(home_.path());

  // One bad alias: nothing is stored.
  const std::string bad = work / "bad.trove";
  // The valid alias comes first, so an import that stored entries while reading would leave "fine"
  // behind and fail the comparison.
  WriteFileOrDie(bad,
                 "[alias.fine]\ndescription = 'd'\ncommand = 'jq'\nusage = 'u'\n"
                 "[alias.sneaky]\ndescription = 'd'\ncommand = 'jq'\nargs = ['$(id)']\n"
                 "usage = 'u'\n");
  const std::string before = ReadFileOrEmpty(store());
  r = run({"alias", "import", bad});
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.err, HasSubstr("failed to import aliases: failed to parse import file: alias "
                               "'sneaky': shell metacharacters not allowed: command "
                               "substitution $()\n"));
  EXPECT_EQ(ReadFileOrEmpty(store()), before);
  r = run({"alias", "import", work / "none.trove"});
  EXPECT_THAT(r.err, HasSubstr("failed to import aliases: failed to parse import file: .trove "
                               "file not found: " +
                               work / "none.trove"));
}

// The words `sh -c` gives a tool named `tool` when it runs `line`: one "[word]" per line.
std::string wordsUnderSh(const std::string& tool, const std::string& line) {
  // Defines a shell function with the tool's name, so the shell splits and unquotes the line just
  // as it would for the real program, without needing it installed. "for w" without a list walks
  // over the function's arguments, empty ones included.
  auto r = torvane::testing::Run(
      {"/bin/sh", "-c", tool + "() { for w; do printf '[%s]\\n' \"$w\"; done; }; " + line});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST_F(AliasCommand, DryRunPrintsWhatShReadsBackAsTheSameWords) {
  // Stores four arguments: "-r", a text with both kinds of quotes, one with the parameter ${q}
  // inside it, and an empty one from the trailing comma.
  ASSERT_TRUE(run({"alias", "set", "jq-q", "jq", "--args", "-r, it's a \"b\" test, größe ${q}, ",
                   "--params", "q"})
                  .ok);
  struct Case {
    std::string value;
    std::string extra;
  };
  // The values are chosen to break simple quoting: quotes, variables, wildcards, backslashes,
  // control characters, and bytes that aren't valid UTF-8.
  for (const auto& c : std::vector<Case>{{"plain", "x"},
                                         {"two words", "it's"},
                                         {"\"dq\" and 'sq'", "$HOME and *"},
                                         {"ünïcödé 🦫", "\\back\\slash"},
                                         {"tab\there\nline", "bell\x07 esc\x1b[31m"},
                                         {"\xff\xfe broken", "\xc2\x9b c1"}}) {
    auto r = run({"alias", "run", "--dry-run", "jq-q", c.value, c.extra});
    ASSERT_TRUE(r.ok) << r.err;
    // Shown on a terminal: nothing in it may act on one.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
    // Control characters may not appear raw in the printed line, yet the shell must rebuild the
    // same bytes. For "two words" and "it's" it reads five words: the value stays inside "[größe
    // two words]", the empty argument is kept, and the extra word comes last.
    EXPECT_EQ(wordsUnderSh("jq", r.out),
              "[-r]\n[it's a \"b\" test]\n[größe " + c.value + "]\n[]\n[" + c.extra + "]\n")
        << r.out;
  }
}

TEST_F(AliasCommand, DryRunRunsNothingAndStillChecksTheValues) {
  ASSERT_TRUE(run({"alias", "set", "jqp", "jq -C ."}).ok);
  auto r = run({"alias", "run", "--dry-run", "jqp", "in.json"});
  ASSERT_TRUE(r.ok) << r.err;
  // Extra words follow the alias's own arguments, and plain words are printed without quotes.
  EXPECT_EQ(r.out, "jq -C . in.json\n");
  // No plugin ran, so nothing was prepared for one either.
  EXPECT_FALSE(std::filesystem::exists(home_ / ".torvane/plugins"));
  // The semicolon is refused even though nothing would run, so a dry run fails on the same kind of
  // input as a real one.
  r = run({"alias", "run", "--dry-run", "jqp", "a;b"});
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.message, HasSubstr("invalid extra argument"));
}

TEST_F(AliasCommand, SettingAnAliasWhosePluginIsMissingWarns) {
  auto r = run({"alias", "set", "jq-pretty", "jq -C ."});
  ASSERT_TRUE(r.ok) << r.err;
  // The missing plugin is only a warning on the error stream: the alias is stored and the command
  // succeeds, so aliases can be set up before their plugins.
  EXPECT_EQ(r.err,
            "Warning: alias 'jq-pretty': no installed plugin offers the command 'jq'; install the "
            "plugin 'jq' before running it\n");
}

}  // namespace
}  // namespace torvane::cmd::testing
