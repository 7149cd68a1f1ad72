// End to end: the packaging tool's own command line (keys, manifest files, flags, errors), with
// what it makes checked by its verifier and run by the built torvane.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;

const std::string kTool = std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin";
const std::string kKey = TORVANE_SIGNING_KEY;

class TpluginCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing::Run({"/bin/mkdir", "-p", plugins()}).status, 0);
    WriteFileOrDie(work_ / "greet.sh", "#!/bin/sh\necho \"greet:$*\"\n");
    ASSERT_EQ(::chmod((work_ / "greet.sh").c_str(), 0755), 0);
  }

  std::string plugins() const { return home_ / ".torvane/plugins"; }

  RunResult tool(std::vector<std::string> args) {
    args.insert(args.begin(), kTool);
    return testing::Run(args);
  }

  TempDir home_;
  TempDir work_;
};

TEST_F(TpluginCli, KeygenWritesAPrivateKeyWhosePublicHalfPubkeyPrints) {
  std::string pem = work_ / "author.pem";
  auto made = tool({"keygen", "-o", pem});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(made.out.size(), 65u) << made.out;  // 64 hex digits and a line end
  struct stat st {};
  ASSERT_EQ(::stat(pem.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto pub = tool({"pubkey", "-k", pem});
  EXPECT_EQ(pub.status, 0) << pub.err;
  EXPECT_EQ(pub.out, made.out);

  // An existing key is never overwritten by accident.
  std::string before = ReadFileOrEmpty(pem);
  auto again = tool({"keygen", "-o", pem});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(ReadFileOrEmpty(pem), before);
  auto forced = tool({"keygen", "-o", pem, "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.out, made.out);
}

TEST_F(TpluginCli, ForcedKeygenNeverWritesTheKeyIntoAReadableOldFile) {
  // A world-readable file at the key path, held open by another reader.
  std::string pem = work_ / "shared.pem";
  WriteFileOrDie(pem, "old text\n");
  ASSERT_EQ(::chmod(pem.c_str(), 0644), 0);
  std::FILE* reader = std::fopen(pem.c_str(), "rb");
  ASSERT_NE(reader, nullptr);

  auto forced = tool({"keygen", "-o", pem, "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  struct stat st {};
  ASSERT_EQ(::stat(pem.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THAT(ReadFileOrEmpty(pem), HasSubstr("PRIVATE KEY"));

  // The reader's descriptor still sees only the old text, never the key.
  char buf[256] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, reader);
  EXPECT_EQ(std::fclose(reader), 0);
  EXPECT_EQ(std::string(buf, n), "old text\n");
}

TEST_F(TpluginCli, ManifestFileAndFlagsMakeAPackageThatVerifiesAndRuns) {
  WriteFileOrDie(work_ / "greet.toml", R"(name = "greet"
version = "0.9"
description = "Says hello"
author = "File Author"
created_at = 2024-02-03T04:05:06Z

[build_info]
version = "b1"

[[commands]]
name = "greet"
description = "Greets"
)");
  std::string out = plugins() + "/greet.tplugin";
  // A flag wins over the file; an alias is added to a command of the file.
  auto packed = tool({"pack", "-k", kKey, "-o", out, "--manifest", work_ / "greet.toml",
                      "--version", "1.2.3", "--alias", "greet=hi", "--single", work_ / "greet.sh"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err, "");

  auto checked = tool({"verify", "-k", kKey, out});
  ASSERT_EQ(checked.status, 0) << checked.err;
  EXPECT_THAT(checked.out, HasSubstr("OK greet 1.2.3 by File Author\n"));
  EXPECT_THAT(checked.out, HasSubstr("  command greet\n"));
  std::string text = ReadFileOrEmpty(out);
  EXPECT_THAT(text, HasSubstr(R"("created_at": "2024-02-03T04:05:06Z")"));
  EXPECT_THAT(text, HasSubstr(R"("description": "Says hello")"));
  EXPECT_THAT(text, HasSubstr("\"aliases\": [\n          \"hi\"\n        ]"));
  EXPECT_THAT(text, HasSubstr("\"build_info\": {\n      \"version\": \"b1\""));

  // The alias is a top-level command of torvane, and the executable gets only the arguments.
  auto ran = RunTorvane(home_.path(), {"hi", "a", "b c"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "greet:a b c\n");
}

TEST_F(TpluginCli, BadRequestsFailClearlyAndWriteNothing) {
  std::string out = work_ / "x.tplugin";
  std::string exe = work_ / "greet.sh";
  WriteFileOrDie(work_ / "broken.toml", "name = \"x\"\nversion = \n");
  WriteFileOrDie(work_ / "nameless.toml", "version = \"1\"\nauthor = \"A\"\nis_core = true\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> base = {"pack", "-o",       out, "--name",    "x", "--version",
                                         "1",    "--author", "A", "--command", "x"};
  auto with = [&base](std::vector<std::string> more) {
    std::vector<std::string> a = base;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const Case cases[] = {
      {with({"--single", exe}), "pack: -k KEY.pem is required"},
      {{"pack", "-k", kKey, "--name", "x", "--single", exe}, "pack: -o OUT.tplugin is required"},
      {with({"-k", kKey}), "pack: give either --platform KEY=FILE or --single FILE"},
      {with({"-k", kKey, "--single", exe, "--platform", "linux-amd64=" + exe}),
       "pack: give either --platform KEY=FILE or --single FILE"},
      {with({"-k", kKey, "--single", exe, "--alias", "nope=n"}), "--alias: no command nope"},
      {with({"-k", kKey, "--single", exe, "--alias", "x"}), "--alias x: want COMMAND=ALIAS"},
      {with({"-k", kKey, "--platform", "linux-amd64"}), "--platform linux-amd64: want KEY=FILE"},
      {with({"-k", kKey, "--single", work_ / "missing"}), "missing"},
      {with({"-k", kKey, "--single", exe, "--created-at", "yesterday"}), "yesterday"},
      {with({"-k", kKey, "--single", exe, "--manifest", work_ / "broken.toml"}), "broken.toml"},
      {{"pack", "-k", kKey, "-o", out, "--manifest", work_ / "nameless.toml", "--single", exe},
       "pack: plugin name is required"},
      {with({"-k", kKey, "--single", exe, "--bogus", "1"}), "pack: unknown argument --bogus"},
      {with({"-k", kKey, "--single"}), "flag --single needs a value"},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << r.err;
    EXPECT_EQ(ReadFileOrEmpty(out), "") << c.message;
  }
}

// The tool refuses what torvane would refuse to install, so a package never leaves the author's
// machine unusable.
TEST_F(TpluginCli, PackRefusesWhatTorvaneWouldRefuse) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  const Case cases[] = {
      {{"--name", "../evil", "--command", "evil"},
       "invalid plugin name '../evil': it must start with a letter or a digit"},
      {{"--name", "ok", "--command", "-x"}, "invalid command word '-x'"},
      {{"--name", "ok", "--command", "a b"}, "invalid command word 'a b'"},
      {{"--name", "ok", "--command", "one", "--command", "two", "--alias", "two=one"},
       "command word 'one' is used twice"},
      {{"--name", "ok", "--command", "ok", "--version", "1 0"}, "invalid version '1 0'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"pack",
                                     "-k",
                                     kKey,
                                     "-o",
                                     work_ / "out.tplugin",
                                     "--author",
                                     "a",
                                     "--platform",
                                     "linux-amd64=" + (work_ / "greet.sh")};
    if (std::find(c.flags.begin(), c.flags.end(), "--version") == c.flags.end()) {
      args.insert(args.end(), {"--version", "1.0.0"});
    }
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = tool(args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_EQ(ReadFileOrEmpty(work_ / "out.tplugin"), "") << c.error;
  }
  auto bad_key = tool({"pack", "-k", kKey, "-o", work_ / "out.tplugin", "--name", "ok", "--version",
                       "1", "--author", "a", "--command", "ok", "--platform",
                       "Linux_AMD64=" + (work_ / "greet.sh")});
  EXPECT_EQ(bad_key.status, 1);
  EXPECT_THAT(bad_key.err, HasSubstr("invalid platform key 'Linux_AMD64'"));
}

TEST_F(TpluginCli, PackWarnsAboutShadowedWordsAndNamesFilesAfterTheManifest) {
  auto r = tool({"pack", "-k", kKey, "-o", plugins(), "--name", "tools", "--version", "1",
                 "--author", "a", "--command", "greet", "--command", "alias", "--platform",
                 "linux-amd64=" + (work_ / "greet.sh")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("warning: 'alias' is a torvane built-in command"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("'greet'")));
  EXPECT_NE(ReadFileOrEmpty(plugins() + "/tools.tplugin"), "");
  auto run = RunTorvane(home_.path(), {"greet", "x"});
  EXPECT_EQ(run.out, "greet:x\n");
}

}  // namespace
}  // namespace torvane::testing
