// End to end: alias texts from outside as they reach the terminal, in the built program under a
// temporary HOME (the plain paths and a damaged store are transcripts: tests/transcripts/).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "secret_pty.hpp"
#include "support/process.hpp"
#include "support/terminal.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test gets its own home directory, so aliases set in one test do not show up in another.
class AliasCli : public ::testing::Test {
 protected:
  RunResult torvane(const std::vector<std::string>& args) { return RunTorvane(home_.path(), args); }
  std::string store() const { return home_ / ".torvane/scripts/aliases.trove"; }
  TempDir home_;
};

TEST_F(AliasCli, MissingParameterTakesItsDefaultOrIsAskedForOnTheTerminal) {
  auto set = torvane({"alias", "set", "api", "xh GET ${url} page==${page:-1}", "--params",
                      "url,page", "--short", "api"});
  ASSERT_EQ(set.status, 0) << set.err;
  // Without a terminal the refusal names what is missing; the default needs no value.
  auto none = torvane({"alias", "run", "api", "--dry-run"});
  EXPECT_EQ(none.status, 1);
  // Both placeholders count towards the 2, yet just url is named as missing, because ${page:-1}
  // can fall back to 1.
  EXPECT_THAT(none.err, HasSubstr("expected at least 2, got 0 (missing url)"));
  auto given = torvane({"alias", "run", "api", "--dry-run", "https://x/"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out, "xh GET https://x/ page==1\n");

  // On a terminal the parameter is asked for by name, even with standard input piped.
  auto asked = RunOnPty({TorvaneBin(), "alias", "run", "api", "--dry-run"}, home_.path(),
                        {{"Value for parameter 'url': ", "https://y/a b\n"}}, {}, PtyPipe::Out, 60,
                        std::string("piped data"));
  ASSERT_EQ(asked.status, 0) << asked.screen << asked.out;
  EXPECT_TRUE(asked.script_done);
  // Standard output is kept apart from the screen, so the prompt does not mix into the line
  // compared here. The value holds a space, and the dry run quotes it so that it still reads as
  // one argument.
  EXPECT_EQ(asked.out, "xh GET 'https://y/a b' page==1\n");
}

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
  // An escape byte comes out as the four characters \x1b. The empty last argument is shown as "",
  // so it stays visible in the command line.
  EXPECT_EQ(r.out,
            "Added alias 'ok' (short name 'ok'): jq\n"
            "Added alias 'x\\x1b[8m' (short name 'h\\x07'): jq \"\\x1b[8m.x\\x1b[0m\" "
            "\"two words\" \"\"\n"
            "✓ Imported 2 aliases from " +
                file + "\n");
  EXPECT_EQ(FindTerminalControl(r.err), "");

  r = torvane({"alias", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Column widths are counted on the escaped text: x\x1b[8m takes 8 characters, and with a gap of
  // 3 the SHORT column starts at offset 11.
  EXPECT_EQ(r.out,
            "Configured aliases (2):\n\n"
            "NAME       SHORT   COMMAND   DESCRIPTION\n"
            "────       ─────   ───────   ───────────\n"
            "ok         ok      jq        plain\n"
            "x\\x1b[8m   h\\x07   jq        hidden\\x1b[8m rm -rf ~\\x1b[0m\\u009b\n"
            "\nAlias file: " +
                store() + "\n");

  // The lookup takes the real escape byte: escaping changes what is displayed, not the stored
  // name.
  r = torvane({"alias", "get", "x\x1b[8m"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FindTerminalControl(r.out), "") << r.out;
  // Args are joined with single spaces and no quotes, so the empty third argument leaves a space
  // before the closing bracket.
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

}  // namespace
}  // namespace torvane::testing
