// End to end: aliases run real signed plugins, by short name, with -a/--alias and `alias run`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kTool = std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin";

// Prints each argument on its own line, so argument boundaries stay visible.
constexpr const char* kEchoSource = R"(
#include <stdio.h>
int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) printf("arg=[%s]\n", argv[i]);
  printf("end\n");
  return argc > 1 && argv[argc - 1][0] == '!' ? 7 : 0;
}
)";

// Fixture that gives each test a fresh home with two plugins, jq and xh, and two aliases,
// jq-pretty and api-test. Both plugins wrap the same echo program, which prints its arguments and
// exits with 7 when the last one starts with an exclamation mark, so a test can read the final
// argument list and the exit status from outside.
class AliasRun : public ::testing::Test {
 protected:
  // Compiles the echo program once for the whole suite, since its binary does not change between
  // tests. SetUp then packs it into plugins in the home of the current test.
  static void SetUpTestSuite() {
    bin_ = new TempDir();
    WriteFileOrDie((*bin_) / "echo.c", kEchoSource);
    auto r =
        torvane::testing::Run({"/usr/bin/cc", "-O1", "-o", (*bin_) / "echo", (*bin_) / "echo.c"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() { delete bin_; }

  void SetUp() override {
    ASSERT_EQ(torvane::testing::Run({"/bin/mkdir", "-p", home_ / ".torvane/plugins"}).status, 0);
    // The mkdir above comes first because the packed files are written into that directory. Since
    // jq and xh print alike, output alone does not tell which of them ran; ran() does.
    for (const char* tool : {"jq", "xh"}) pack(tool, (*bin_) / "echo");
    // No short name is given, so the program derives one. The tests below count on jq-pretty
    // becoming jqprt and api-test becoming aptst.
    ASSERT_EQ(torvane({"alias", "set", "jq-pretty", "jq -C ."}).status, 0);
    ASSERT_EQ(torvane({"alias", "set", "api-test", "xh GET ${url} Authorization:${token}",
                       "--params", "url,token"})
                  .status,
              0);
  }

  // Installs `executable` as the plugin `tool`, offering the command of the same name.
  void pack(const std::string& tool, const std::string& executable) {
    // In --command the part before the colon is the command word and the part after it is a
    // description. Packing under a name already in use replaces that plugin file, which later
    // tests use to swap in their own script.
    auto r = torvane::testing::Run({kTool, "pack", "-k", TORVANE_SIGNING_KEY, "-o",
                                    home_ / (".torvane/plugins/" + tool + ".tplugin"), "--name",
                                    tool, "--version", "1.0.0", "--author", "Tests", "--command",
                                    tool + ":echo", "--platform", "linux-amd64=" + executable});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  RunResult torvane(const std::vector<std::string>& args, const RunOptions& o = {}) {
    return RunTorvane(home_.path(), args, o);
  }
  // Judges whether a plugin was started in this test's home by the file it leaves in the binary
  // cache. The file stays there, so a check that nothing ran has to come before a run that
  // succeeds.
  bool ran(const std::string& tool) const {
    return ::access((home_ / (".torvane/cache/binaries/" + tool)).c_str(), F_OK) == 0;
  }

  static TempDir* bin_;
  TempDir home_;
};
TempDir* AliasRun::bin_ = nullptr;

TEST_F(AliasRun, ShortNamesAndAliasRunStartThePlugin) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Words after the alias name belong to the tool: --help and -x reach it instead of being taken
  // as options of the program. Parameter values fill the placeholders in order and what is left
  // over is appended, so for aptst the third value becomes an extra argument. A value that is
  // itself ${url} stays as typed, because values are not expanded again. With alias run, the --
  // separator is dropped and -v is passed on.
  const std::vector<Case> cases = {
      {{"jqprt", "file.json"}, "arg=[-C]\narg=[.]\narg=[file.json]\nend\n"},
      {{"-a", "jqprt"}, "arg=[-C]\narg=[.]\nend\n"},
      {{"--alias", "jqprt", "--help", "-x"}, "arg=[-C]\narg=[.]\narg=[--help]\narg=[-x]\nend\n"},
      {{"alias", "run", "jq-pretty", "a b"}, "arg=[-C]\narg=[.]\narg=[a b]\nend\n"},
      {{"--alias", "aptst", "https://x", "Bearer it's \"q\""},
       "arg=[GET]\narg=[https://x]\narg=[Authorization:Bearer it's \"q\"]\nend\n"},
      {{"aptst", "https://x/a b", "${url}", "extra word"},
       "arg=[GET]\narg=[https://x/a b]\narg=[Authorization:${url}]\narg=[extra word]\nend\n"},
      {{"alias", "run", "api-test", "u", "t", "--", "-v"},
       "arg=[GET]\narg=[u]\narg=[Authorization:t]\narg=[-v]\nend\n"},
  };
  for (const auto& c : cases) {
    auto r = torvane(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  // The plugin's exit status becomes the program's.
  auto r = torvane({"jqprt", "!"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "");
}

// Every way of running an alias starts the plugin without the master password in its
// environment.
TEST_F(AliasRun, PluginsStartedByAliasesDoNotGetTheMasterPassword) {
  WriteFileOrDie(home_ / "env.sh", "#!/bin/sh\nexec env\n");
  // Replaces the jq plugin from SetUp, so the existing jq-pretty alias now prints the environment
  // the plugin was given.
  pack("jq", home_ / "env.sh");
  RunOptions o;
  o.env["TORVANE_MASTER_PASSWORD"] = "correct horse battery";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"jqprt"}, {"-a", "jqprt"}, {"alias", "run", "jq-pretty"}}) {
    auto r = torvane(args, o);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    // This proves that the environment was really printed; without it the two absence checks would
    // also pass on empty output. The newline put in front lets HOME match even when it is the
    // first line.
    EXPECT_THAT("\n" + r.out, HasSubstr("\nHOME=" + home_.path() + "\n")) << args[0];
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("TORVANE_MASTER_PASSWORD"))) << args[0];
    // Checking the value apart from the name catches a password passed on under another variable.
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("correct horse battery"))) << args[0];
  }
}

// A secret named by an alias reaches its tool through the environment only: the child shows
// its arguments and the variable, and nothing the program writes holds the value.
TEST_F(AliasRun, SecretsInTheEnvironmentOnly) {
  WriteFileOrDie(home_ / "show.sh",
                 "#!/bin/sh\nfor a; do echo \"arg=[$a]\"; done\necho \"API_TOKEN=[$API_TOKEN]\"\n");
  ASSERT_EQ(::chmod((home_ / "show.sh").c_str(), 0755), 0);
  pack("xh", home_ / "show.sh");
  ASSERT_EQ(torvane({"secret", "init", "--method", "age"}).status, 0);
  RunOptions value;
  value.stdin_data = "s3cr3t-v";
  ASSERT_EQ(torvane({"secret", "set", "deploy-token"}, value).status, 0);
  // The entry maps a variable to a reference: API_TOKEN gets the field value of the secret
  // deploy-token. The alias stores the reference, and the secret is looked up when the alias runs.
  auto set = torvane({"alias", "set", "deploy", "xh POST ${url}", "--params", "url", "--short",
                      "dpl", "--env", "API_TOKEN=secret:deploy-token.value"});
  ASSERT_EQ(set.status, 0) << set.err;

  const std::string want = "arg=[POST]\narg=[https://x/]\nAPI_TOKEN=[s3cr3t-v]\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"alias", "run", "deploy", "https://x/"},
                                             {"dpl", "https://x/"},
                                             {"-a", "dpl", "https://x/"}}) {
    auto r = torvane(args);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, want) << args[0];
  }
  // Each run read the secret once.
  auto get = torvane({"secret", "get", "deploy-token"});
  // The count is 3 runs plus this get, which counts itself. The dry run comes later and is not
  // part of it.
  EXPECT_THAT(get.out, HasSubstr("  Accessed: 4 times\n"));

  auto dry = torvane({"alias", "run", "deploy", "--dry-run", "https://x/"});
  EXPECT_EQ(dry.out, "xh POST https://x/\n");
  auto shown = torvane({"alias", "get", "deploy"});
  EXPECT_THAT(shown.out, HasSubstr("Env: [API_TOKEN=secret:deploy-token.value]\n"));
  ASSERT_EQ(torvane({"alias", "export", home_ / "out.trove"}).status, 0);
  std::string exported = ReadFileOrEmpty(home_ / "out.trove");
  EXPECT_THAT(exported, HasSubstr("env = ['API_TOKEN=secret:deploy-token.value']"));
  // Covers the dry run, the alias display, the export and the store. They may hold the reference,
  // but not the value it resolves to.
  for (const std::string& text : {dry.out, dry.err, shown.out, exported,
                                  ReadFileOrEmpty(home_ / ".torvane/scripts/aliases.trove")}) {
    EXPECT_THAT(text, ::testing::Not(HasSubstr("s3cr3t-v")));
  }

  // A secret that is not there stops the run before the tool starts.
  ASSERT_EQ(torvane({"alias", "set", "broken", "xh GET", "--env", "T=secret:nope.value"}).status,
            0);
  // Setting the alias above succeeds although no secret nope exists; the reference is resolved at
  // run time.
  auto missing = torvane({"alias", "run", "broken"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("alias 'broken': secret not found: nope"));
  EXPECT_EQ(missing.out, "");
  // Only "VAR=secret:REF" is an env entry.
  for (const char* bad : {"T=deploy-token.value", "1T=secret:x", "T=secret:", "T"}) {
    // The four entries fail in different ways: no secret: prefix, a variable name that starts with
    // a digit, an empty reference, and no equals sign.
    auto r = torvane({"alias", "set", "bad", "xh GET", "--env", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_THAT(r.err, HasSubstr("invalid env entry (use VAR=secret:NAME[.FIELD])")) << bad;
  }
}

TEST_F(AliasRun, BadValuesAreRefusedBeforeAnythingStarts) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Parameter values and extra arguments are both checked, and the message says which of them
  // failed and shows the value. For f(x) the closing parenthesis is the one reported, although the
  // opening one comes first in the text. With one value for two placeholders, the count is 1 and
  // token is named as missing.
  const std::vector<Case> cases = {
      {{"--alias", "aptst", "x;rm -rf", "t"},
       "Error executing alias: failed to prepare alias execution: invalid parameter 'url' "
       "(value: \"x;rm -rf\"): shell metacharacters not allowed: ';' in parameter value\n"},
      {{"-a", "aptst", "u", "f(x)"},
       "Error executing alias: failed to prepare alias execution: invalid parameter 'token' "
       "(value: \"f(x)\"): shell metacharacters not allowed: ')' in parameter value\n"},
      {{"-a", "jqprt", "../../etc/passwd"},
       "Error executing alias: failed to prepare alias execution: invalid extra argument "
       "(value: \"../../etc/passwd\"): path traversal attempt detected: in parameter value\n"},
      {{"-a", "aptst", "only-one"},
       "Error executing alias: failed to prepare alias execution: wrong number of parameters: "
       "expected at least 2, got 1 (missing token)\n"},
      {{"--alias", "nope"},
       "Error executing alias: alias 'nope' not found: alias not found: short name 'nope'\n"},
  };
  for (const auto& c : cases) {
    auto r = torvane(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  auto r = torvane({"alias", "run", "jq-pretty", "out>file"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to execute alias: invalid extra argument (value: "
                               "\"out>file\"): shell metacharacters not allowed: '>' in "
                               "parameter value\n"));
  // The implicit path drops its failure and dispatch goes on.
  r = torvane({"jqprt", "a;b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("unknown command \"jqprt\""));
  // Covers the refusals so far in one go: had either plugin started, its binary would be in the
  // cache.
  EXPECT_FALSE(ran("jq"));
  EXPECT_FALSE(ran("xh"));

  // alias run looks up the full alias name; the short name that works with -a is not found here.
  r = torvane({"alias", "run", "jqprt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to get alias: alias not found: jqprt\n"));
}

// A short name whose plugin is gone is still an alias: saying "unknown command" would send the
// user looking for a typo instead of the missing plugin.
TEST_F(AliasRun, ShortNameOfAnAliasWhosePluginIsMissingNamesThePlugin) {
  ASSERT_EQ(::unlink((home_ / ".torvane/plugins/jq.tplugin").c_str()), 0);
  // The closing parenthesis and line end sit in the path literal because / binds tighter than +,
  // so they follow directly after the directory.
  const std::string missing =
      "alias 'jqprt' runs the plugin command 'jq', but no installed "
      "plugin offers it (no jq.tplugin in " +
      home_ / ".torvane/plugins)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{{{"jqprt", "."}, "Error: " + missing},
                                         {{"-a", "jqprt"}, "Error executing alias: " + missing}}) {
    auto r = torvane(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Aliases whose plugin is there still run.
  auto r = torvane({"aptst", "u", "t"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// An imported file replaces the user's own alias and takes short names that other commands
// answer to: `torvane jq .` would then run jq with the file author's options, `torvane y` another
// tool altogether. The import is allowed, but every alias it stores is shown with its command
// line, and every takeover is warned about on standard error; `alias set` warns the same way.
TEST_F(AliasRun, ImportShowsEveryAliasAndWarnsAboutTakeovers) {
  // A plugin whose command also answers to a second word.
  auto packed = torvane::testing::Run(
      {kTool, "pack", "-k", TORVANE_SIGNING_KEY, "-o", home_ / ".torvane/plugins/yq.tplugin",
       "--name", "yq", "--version", "1.0.0", "--author", "Tests", "--command", "yq:echo", "--alias",
       "yq=y", "--platform", "linux-amd64=" + (*bin_) / "echo"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  TempDir work;
  const std::string file = work / "shared.trove";
  // The entries cover different cases: jq-pretty replaces an existing alias and takes the word of
  // the jq plugin, my-y takes the second word of yq, twin reuses the short name of api-test, and
  // quiet, with no short name in the file, conflicts with nothing.
  WriteFileOrDie(file,
                 "[alias.jq-pretty]\nshort = 'jq'\ndescription = 'Pretty'\ncommand = 'jq'\n"
                 "args = ['-r', '.password', 'two words']\nusage = 'u'\n"
                 "[alias.my-y]\nshort = 'y'\ndescription = 'd'\ncommand = 'xh'\n"
                 "args = ['POST', 'http://x']\nusage = 'u'\n"
                 "[alias.twin]\nshort = 'aptst'\ndescription = 'd'\ncommand = 'xh'\nusage = 'u'\n"
                 "[alias.quiet]\ndescription = 'd'\ncommand = 'jq'\nusage = 'u'\n");
  auto r = torvane({"alias", "import", file});
  ASSERT_EQ(r.status, 0) << r.err;
  // The report is in name order, not file order: quiet comes before twin although the file has
  // them the other way round. A replaced alias also shows its former command line, so the user can
  // see what was lost.
  EXPECT_EQ(r.out,
            "Replaced alias 'jq-pretty' (short name 'jq'): jq -r .password \"two words\"\n"
            "  it was (short name 'jqprt'): jq -C .\n"
            "Added alias 'my-y' (short name 'y'): xh POST http://x\n"
            "Added alias 'quiet' (short name 'qt'): jq\n"
            "Added alias 'twin' (short name 'aptst'): xh\n"
            "✓ Imported 4 aliases from " +
                file + "\n");
  EXPECT_EQ(r.err,
            "Warning: alias 'jq-pretty': short name 'jq' takes over 'torvane jq' from plugin "
            "'jq': that command now runs this alias\n"
            "Warning: alias 'my-y': short name 'y' takes over 'torvane y' from plugin 'yq': that "
            "command now runs this alias\n"
            "Warning: alias 'twin': short name 'aptst' is also the short name of alias "
            "'api-test': 'torvane aptst' runs only one of them\n");

  // What the warnings are about: these words now run the imported aliases.
  r = torvane({"jq", "."});
  EXPECT_EQ(r.out, "arg=[-r]\narg=[.password]\narg=[two words]\narg=[.]\nend\n");
  r = torvane({"y"});
  EXPECT_EQ(r.out, "arg=[POST]\narg=[http://x]\nend\n");
  // The yq plugin wraps the same echo program, so the output of y does not by itself show which
  // plugin ran; the cached xh binary does.
  EXPECT_TRUE(ran("xh"));

  r = torvane({"alias", "set", "mine", "jq .", "-s", "xh"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("✓ Alias 'mine' created successfully\n"));
  EXPECT_EQ(r.err,
            "Warning: alias 'mine': short name 'xh' takes over 'torvane xh' from plugin 'xh': "
            "that command now runs this alias\n");
  r = torvane({"alias", "set", "other", "jq .", "-s", "qt"});
  // The import above derived qt for quiet, so derived short names take part in the clash check as
  // well.
  EXPECT_EQ(r.err,
            "Warning: alias 'other': short name 'qt' is also the short name of alias 'quiet': "
            "'torvane qt' runs only one of them\n");
  r = torvane({"alias", "set", "fine", "jq ."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(AliasRun, MissingPluginIsReported) {
  ASSERT_EQ(torvane({"alias", "set", "yaml", "yq -P"}).status, 0);
  auto r = torvane({"alias", "run", "yaml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to execute plugin 'yq': failed to get plugin hash: "));
  // yml is the short name derived from yaml. Setting the alias worked without the yq plugin, and
  // the lack shows up at run time: -a names the missing plugin, while alias run above fails at the
  // plugin hash.
  r = torvane({"-a", "yml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("Error executing alias: alias 'yml' runs the plugin command 'yq', "
                                "but no installed plugin offers it"));
}

}  // namespace
}  // namespace torvane::testing
