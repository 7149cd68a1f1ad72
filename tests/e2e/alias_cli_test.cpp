// End to end: the alias commands against a real store under a temporary HOME.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/process.hpp"
#include "support/terminal.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class AliasCli : public ::testing::Test {
 protected:
  RunResult torvane(const std::vector<std::string>& args) { return RunTorvane(home_.path(), args); }
  std::string store() const { return home_ / ".torvane/scripts/aliases.trove"; }
  TempDir home_;
};

TEST_F(AliasCli, SetListGetDelete) {
  auto r = torvane({"alias", "set", "jq-pretty", "jq -C ."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "✓ Alias 'jq-pretty' created successfully\n  Short name: jqprt\n\nRun with:\n"
            "  torvane -a jqprt\n  torvane alias run jq-pretty\n");
  EXPECT_EQ(ReadFileOrEmpty(store()),
            "[alias]\n[alias.jq-pretty]\nshort = 'jqprt'\ndescription = 'Alias for jq'\n"
            "command = 'jq'\nargs = ['-C', '.']\nparams = []\nusage = 'jq-pretty'\n");

  r = torvane({"alias", "set", "api-test", "xh GET ${url} ${token}", "--params", "url, token", "-d",
               "Call an API"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "✓ Alias 'api-test' created successfully\n  Short name: aptst\n\nRun with:\n"
            "  torvane -a aptst <url> <token>\n  torvane alias run api-test <url> <token>\n");

  r = torvane({"alias", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Configured aliases (2):\n\n"
            "NAME        SHORT   COMMAND         DESCRIPTION\n"
            "────        ─────   ───────         ───────────\n"
            "api-test    aptst   xh <2 params>   Call an API\n"
            "jq-pretty   jqprt   jq              Alias for jq\n"
            "\nAlias file: " +
                store() + "\n");

  r = torvane({"alias", "get", "api-test"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::regex want(
      "Alias: api-test\nDescription: Call an API\nCommand: xh\nArgs: \\[GET \\$\\{url\\} "
      "\\$\\{token\\}\\]\nParams: \\[url token\\]\nUsage: api-test <url> <token>\n\n"
      "Created: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\nUpdated: \\d{4}-\\d\\d-\\d\\d "
      "\\d\\d:\\d\\d:\\d\\d\n");
  EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;
  r = torvane({"alias", "get", "jq-pretty"});
  EXPECT_THAT(r.out, HasSubstr("Args: [-C .]\nUsage: jq-pretty\n"));  // no Params line

  r = torvane({"alias", "get", "JQ-Pretty"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to get alias: alias not found: JQ-Pretty\n"));

  for (const char* verb : {"delete", "rm"}) {
    r = torvane({"alias", verb, verb == std::string("rm") ? "api-test" : "jq-pretty"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("✓ Alias '"));
    EXPECT_THAT(r.out, HasSubstr("' deleted successfully\n"));
  }
  EXPECT_EQ(ReadFileOrEmpty(store()), "[alias]\n");
  r = torvane({"alias", "remove", "jq-pretty"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to delete alias: alias not found: jq-pretty"));

  r = torvane({"alias", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "No aliases configured.\n\nCreate your first alias:\n"
            "  torvane alias set jq-pretty \"jq -C .\" --description \"Pretty print JSON\"\n");
}

TEST_F(AliasCli, SetFormsAndRefusals) {
  // Words after "--" and one quoted word give the same alias.
  ASSERT_EQ(torvane({"alias", "set", "a", "--", "jq", "-C", "."}).status, 0);
  const std::string words = ReadFileOrEmpty(store());
  ASSERT_EQ(torvane({"alias", "set", "a", "jq  -C\t."}).status, 0);
  EXPECT_EQ(ReadFileOrEmpty(store()), words);

  // With --args the tool is taken whole and extra words are dropped.
  auto r = torvane({"alias", "set", "b", "yq", "ignored", "words", "--args", " -o=json , a b ,",
                    "-s", "bee", "-u", "b <file>"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(ReadFileOrEmpty(store()),
              HasSubstr("[alias.b]\nshort = 'bee'\ndescription = 'Alias for yq'\n"
                        "command = 'yq'\nargs = ['-o=json', 'a b', '']\nparams = []\n"
                        "usage = 'b <file>'\n"));
  const std::string before = ReadFileOrEmpty(store());

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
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
    r = torvane(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadFileOrEmpty(store()), before);
}

TEST_F(AliasCli, ExportAndImport) {
  ASSERT_EQ(torvane({"alias", "set", "with space", "jq -r .name", "-s", "ws"}).status, 0);
  ASSERT_EQ(torvane({"alias", "set", "v1.2", "yq -P", "-d", "it's \"quoted\" — ünïcode"}).status,
            0);
  TempDir work;
  const std::string out = work / "backup.trove";
  WriteFileOrDie(out, "previous content");
  auto r = torvane({"alias", "export", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Exported 2 aliases to " + out + "\n");
  EXPECT_EQ(ReadFileOrEmpty(out), ReadFileOrEmpty(store()));
  EXPECT_THAT(ReadFileOrEmpty(out), HasSubstr("[alias.'v1.2']\nshort = 'v1.2'\n"
                                              "description = \"it's \\\"quoted\\\" — ünïcode\"\n"));

  // Into a fresh home: names with spaces, dots, quotes and non-ASCII text come back whole.
  TempDir other;
  r = RunTorvane(other.path(), {"alias", "import", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Added alias 'v1.2' (short name 'v1.2'): yq -P\n"
            "Added alias 'with space' (short name 'ws'): jq -r .name\n"
            "✓ Imported 2 aliases from " +
                out + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileOrEmpty(other / ".torvane/scripts/aliases.trove"), ReadFileOrEmpty(out));
  r = RunTorvane(other.path(), {"alias", "get", "v1.2"});
  EXPECT_THAT(r.out, HasSubstr("Description: it's \"quoted\" — ünïcode\n"));

  // One bad alias: nothing is stored.
  const std::string bad = work / "bad.trove";
  WriteFileOrDie(bad,
                 "[alias.fine]\ndescription = 'd'\ncommand = 'jq'\nusage = 'u'\n"
                 "[alias.sneaky]\ndescription = 'd'\ncommand = 'jq'\nargs = ['$(id)']\n"
                 "usage = 'u'\n");
  const std::string before = ReadFileOrEmpty(store());
  r = torvane({"alias", "import", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to import aliases: failed to parse import file: alias "
                               "'sneaky': shell metacharacters not allowed: command "
                               "substitution $()\n"));
  EXPECT_EQ(ReadFileOrEmpty(store()), before);
  r = torvane({"alias", "import", work / "none.trove"});
  EXPECT_THAT(r.err, HasSubstr("failed to import aliases: failed to parse import file: .trove "
                               "file not found: " +
                               work / "none.trove"));
}

// An alias file written by someone else: its texts may hold terminal control sequences. Every
// alias command shows them as visible escapes, and the table is laid out on what is shown.
TEST_F(AliasCli, HostileAliasTextsReachTheTerminalOnlyAsVisibleEscapes) {
  TempDir work;
  const std::string file = work / "shared.trove";
  WriteFileOrDie(file,
                 "[alias.ok]\nshort = 'ok'\ndescription = 'plain'\ncommand = 'jq'\nusage = 'u'\n"
                 "[alias.\"x\\u001b[8m\"]\nshort = \"h\\u0007\"\n"
                 "description = \"hidden\\u001b[8m rm -rf ~\\u001b[0m\\u009b\"\ncommand = 'jq'\n"
                 "args = [\"\\u001b[8m.x\\u001b[0m\", \"two words\", \"\"]\n"
                 "usage = \"u\\u001b]0;title\\u0007\"\n");
  auto r = torvane({"alias", "import", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Added alias 'ok' (short name 'ok'): jq\n"
            "Added alias 'x\\x1b[8m' (short name 'h\\x07'): jq \"\\x1b[8m.x\\x1b[0m\" "
            "\"two words\" \"\"\n"
            "✓ Imported 2 aliases from " +
                file + "\n");
  EXPECT_EQ(FindTerminalControl(r.err), "");

  r = torvane({"alias", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Configured aliases (2):\n\n"
            "NAME       SHORT   COMMAND   DESCRIPTION\n"
            "────       ─────   ───────   ───────────\n"
            "ok         ok      jq        plain\n"
            "x\\x1b[8m   h\\x07   jq        hidden\\x1b[8m rm -rf ~\\x1b[0m\\u009b\n"
            "\nAlias file: " +
                store() + "\n");

  r = torvane({"alias", "get", "x\x1b[8m"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FindTerminalControl(r.out), "") << r.out;
  EXPECT_THAT(r.out, StartsWith("Alias: x\\x1b[8m\nDescription: hidden\\x1b[8m rm -rf "
                                "~\\x1b[0m\\u009b\nCommand: jq\nArgs: [\\x1b[8m.x\\x1b[0m "
                                "two words ]\nUsage: u\\x1b]0;title\\x07\n"));

  // Errors quote outside text too.
  WriteFileOrDie(file,
                 "[alias.bad]\ndescription = 'd'\ncommand = \"jq\\u001b]0;x\\u0007\"\n"
                 "usage = 'u'\n");
  r = torvane({"alias", "import", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(FindTerminalControl(r.err), "") << r.err;
  EXPECT_THAT(r.err, HasSubstr("command not in whitelist: 'jq\\x1b]0;x\\x07'"));
}

TEST_F(AliasCli, UnparsableStoreFailsEveryCommandAndIsLeftAlone) {
  std::filesystem::create_directories(home_ / ".torvane/scripts");
  const std::string broken =
      "[alias.x]\ndescription = 'd'\ncommand = 'jq'\nusage = 'u'\nargs = [\n";
  WriteFileOrDie(store(), broken);
  TempDir work;
  WriteFileOrDie(work / "in.trove", "[alias.y]\ndescription='d'\ncommand='jq'\nusage='u'\n");
  const std::vector<std::vector<std::string>> commands = {
      {"alias", "list"},
      {"alias", "get", "x"},
      {"alias", "set", "y", "jq ."},
      {"alias", "delete", "x"},
      {"alias", "run", "x"},
      {"alias", "export", work / "out.trove"},
      {"alias", "import", work / "in.trove"},
      {"alias", "template", "install", "anything"},
  };
  for (const auto& args : commands) {
    auto r = torvane(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_THAT(r.err, HasSubstr("failed to load aliases: failed to parse alias file: invalid "
                                 "TOML syntax: "))
        << args[1];
    EXPECT_EQ(ReadFileOrEmpty(store()), broken) << args[1];
  }
  EXPECT_FALSE(std::filesystem::exists(work / "out.trove"));
  auto r = torvane({"--alias", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("Error executing alias: failed to initialize alias manager: "
                                "failed to load aliases: failed to parse alias file: "));

  WriteFileOrDie(store(), "");
  r = torvane({"alias", "list"});
  EXPECT_THAT(r.err, HasSubstr("failed to load aliases: failed to parse alias file: empty .trove "
                               "file\n"));
  EXPECT_EQ(ReadFileOrEmpty(store()), "");
}

}  // namespace
}  // namespace torvane::testing
