// End to end: the packaging tool's own command line (help, keys, manifest files, flags, errors),
// with what it makes checked by its verifier and run by the built torvane.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "package_fixture.hpp"
#include "plugins/index.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;

// The path holds slashes, so no search of PATH can pick up another installed copy of the tool.
const std::string kTool = std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin";
// Handed to -k by nearly every test here, so what one run of the tool signs, the next run checks
// with the same key.
const std::string kKey = TORVANE_SIGNING_KEY;

// gtest builds a new fixture for each test, so the two folders start out fresh and packages from
// one test cannot turn up in another. Tests keep sources and scratch output in work_, and home_
// stands in for the user's home when torvane itself is run.
class TpluginCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // -p also makes the .torvane parent. A fatal failure in SetUp keeps the test body from
    // running, so no test starts without the folder and the script.
    ASSERT_EQ(testing::Run({"/bin/mkdir", "-p", plugins()}).status, 0);
    // "$*" joins the arguments with single spaces: for `a` and `b c` the script prints `greet:a b
    // c`. The prefix proves that this script ran and shows exactly which words reached it.
    WriteFileOrDie(work_ / "greet.sh", "#!/bin/sh\necho \"greet:$*\"\n");
    ASSERT_EQ(::chmod((work_ / "greet.sh").c_str(), 0755), 0);
  }

  // RunTorvane gets the same home, so a package written here can be run straight away, with no
  // install step between.
  std::string plugins() const { return home_ / ".torvane/plugins"; }

  // Takes the words by value because the program's path has to be inserted in front of them.
  // Status, standard output and standard error come back separately, which lets tests check that
  // each text went to the right stream.
  RunResult tool(std::vector<std::string> args) {
    args.insert(args.begin(), kTool);
    // The qualifier matters: inside a fixture a plain Run would name gtest's own member Test::Run.
    // Within torvane, `testing` means torvane::testing, which is why gtest's names are written
    // with a leading `::`.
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
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto pub = tool({"pubkey", "-k", pem});
  EXPECT_EQ(pub.status, 0) << pub.err;
  // Equal to the last byte, line end included: keygen already reports the public half, and pubkey
  // derives the same one from the file.
  EXPECT_EQ(pub.out, made.out);

  // An existing key is never overwritten by accident.
  std::string before = ReadFileOrEmpty(pem);
  auto again = tool({"keygen", "-o", pem});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(ReadFileOrEmpty(pem), before);
  auto forced = tool({"keygen", "-o", pem, "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  // --force makes a new key pair rather than writing the old one again, so the public half must
  // differ.
  EXPECT_NE(forced.out, made.out);
}

TEST_F(TpluginCli, ForcedKeygenNeverWritesTheKeyIntoAReadableOldFile) {
  // A world-readable file at the key path, held open by another reader.
  std::string pem = work_ / "shared.pem";
  WriteFileOrDie(pem, "old text\n");
  ASSERT_EQ(::chmod(pem.c_str(), 0644), 0);
  // An open descriptor stays with the file it was opened on, not with the name. If keygen
  // truncated and refilled the old file, this reader would see the key whatever mode was set
  // afterwards, so the key has to arrive in a new file that takes over the name.
  std::FILE* reader = std::fopen(pem.c_str(), "rb");
  ASSERT_NE(reader, nullptr);

  auto forced = tool({"keygen", "-o", pem, "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  struct stat st {};
  ASSERT_EQ(::stat(pem.c_str(), &st), 0);
  // The old file's 0644 must not carry over to the key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THAT(ReadFileOrEmpty(pem), HasSubstr("PRIVATE KEY"));

  // The reader's descriptor still sees only the old text, never the key.
  char buf[256] = {};
  // This is the first read on the stream, so the bytes are fetched after keygen has finished and
  // not from a buffer filled earlier.
  size_t n = std::fread(buf, 1, sizeof buf - 1, reader);
  EXPECT_EQ(std::fclose(reader), 0);
  EXPECT_EQ(std::string(buf, n), "old text\n");
}

TEST_F(TpluginCli, ManifestFileAndFlagsMakeAPackageThatVerifiesAndRuns) {
  // The file gives every field the package needs, so the flags below only have to override or
  // extend it. Its version 0.9 differs from the flag's 1.2.3 to show which one wins.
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
  // The base name equals the manifest's name, which is how torvane finds a package; the run of
  // `hi` below depends on it.
  std::string out = plugins() + "/greet.tplugin";
  // A flag wins over the file; an alias is added to a command of the file.
  auto packed = tool({"pack", "-k", kKey, "-o", out, "--manifest", work_ / "greet.toml",
                      "--version", "1.2.3", "--alias", "greet=hi", "--single", work_ / "greet.sh"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  // Silence means no warning and no note: neither `greet` nor `hi` is reported as a built-in, and
  // the file name fits the plugin.
  EXPECT_EQ(packed.err, "");

  auto checked = tool({"verify", "-k", kKey, out});
  ASSERT_EQ(checked.status, 0) << checked.err;
  // The version comes from the flag and the author from the file, so the merge works field by
  // field: one flag does not discard the rest of the file.
  EXPECT_THAT(checked.out, HasSubstr("OK greet 1.2.3 by File Author\n"));
  EXPECT_THAT(checked.out, HasSubstr("  command greet\n"));
  std::string text = ReadFileOrEmpty(out);
  // The date is the file's own, not the time of packing.
  EXPECT_THAT(text, HasSubstr(R"("created_at": "2024-02-03T04:05:06Z")"));
  EXPECT_THAT(text, HasSubstr(R"("description": "Says hello")"));
  // The manifest is searched as text inside the package, so this literal depends on the JSON's
  // indentation as well as its content. A change of layout breaks it even if the values stay the
  // same.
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
  // `version =` without a value is a TOML syntax error, so this file fails while being parsed;
  // nameless.toml parses and fails later, for want of a name.
  WriteFileOrDie(work_ / "broken.toml", "name = \"x\"\nversion = \n");
  WriteFileOrDie(work_ / "nameless.toml", "version = \"1\"\nauthor = \"A\"\nis_core = true\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Complete except for the key and the executable. Cases that build on it add those two as
  // needed, so that the mistake under test is the one left to report.
  const std::vector<std::string> base = {"pack", "-o",       out, "--name",    "x", "--version",
                                         "1",    "--author", "A", "--command", "x"};
  // Works on a copy, so no case leaves flags behind for the next one.
  auto with = [&base](std::vector<std::string> more) {
    std::vector<std::string> a = base;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // For example, the `nope=n` case has a key, an executable and the command `x`; only the alias's
  // target is unknown, so the message must be about `nope`. The cases for a missing -k and a
  // missing -o leave out just that flag.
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
      {with({"-k", kKey, "--single", exe, "stray"}), "pack: unknown argument stray"},
      {with({"-k", kKey, "--single"}), "flag needs an argument: --single"},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << r.err;
    // The cases share one output path, so a package written by one of them would also show up in
    // the checks of those after it.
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
  // Each case breaks one naming rule. In the `two=one` case both commands are valid alone, but
  // commands and aliases share one set of words, so the alias `one` collides with the first
  // command.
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
    // The default version is added only when the case has none. Otherwise the `1 0` case would
    // pass --version twice, and its result would hang on how a repeated flag is resolved.
    if (std::find(c.flags.begin(), c.flags.end(), "--version") == c.flags.end()) {
      args.insert(args.end(), {"--version", "1.0.0"});
    }
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = tool(args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_EQ(ReadFileOrEmpty(work_ / "out.tplugin"), "") << c.error;
  }
  // Stands outside the loop because the arguments there always include the valid key linux-amd64.
  // Here the capital letters in the platform key are the only mistake.
  auto bad_key = tool({"pack", "-k", kKey, "-o", work_ / "out.tplugin", "--name", "ok", "--version",
                       "1", "--author", "a", "--command", "ok", "--platform",
                       "Linux_AMD64=" + (work_ / "greet.sh")});
  EXPECT_EQ(bad_key.status, 1);
  EXPECT_THAT(bad_key.err, HasSubstr("invalid platform key 'Linux_AMD64'"));
}

TEST_F(TpluginCli, PackWarnsAboutShadowedWordsAndNamesFilesAfterTheManifest) {
  // -o is a folder here, so the tool picks the file name itself: the plugin is called `tools`,
  // which gives tools.tplugin.
  auto r = tool({"pack", "-k", kKey, "-o", plugins(), "--name", "tools", "--version", "1",
                 "--author", "a", "--command", "greet", "--command", "alias", "--platform",
                 "linux-amd64=" + (work_ / "greet.sh")});
  // A word that a built-in shadows is worth a warning but does not fail the packing.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("warning: 'alias' is a torvane built-in command"));
  // The quotes belong to the search: warnings put the word in quotes, so this rules out a warning
  // about `greet` without tripping over the script's path.
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("'greet'")));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("note:")));
  EXPECT_NE(ReadFileOrEmpty(plugins() + "/tools.tplugin"), "");
  // The shadowed `alias` does not spoil its neighbour: `greet` from the same package still runs.
  auto run = RunTorvane(home_.path(), {"greet", "x"});
  EXPECT_EQ(run.out, "greet:x\n");

  // An alias word is shadowed as much as a command word; a file named otherwise is written, with
  // the name torvane would find it by.
  std::string renamed = work_ / "renamed.tplugin";
  auto other =
      tool({"pack", "-k", kKey, "-o", renamed, "--name", "tools", "--version", "1", "--author", "a",
            "--command", "greet", "--alias", "greet=secret", "--single", work_ / "greet.sh"});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_THAT(other.err, HasSubstr("warning: 'secret' is a torvane built-in command"));
  EXPECT_THAT(other.err, HasSubstr("note: torvane finds a package by its name; install it as "
                                   "tools.tplugin\n"));
  // The note is only advice: verify accepts the package under its other file name.
  EXPECT_EQ(tool({"verify", "-k", kKey, renamed}).status, 0);
}

// Repeated flags keep their order, and a value with commas (free text) stays one value.
TEST_F(TpluginCli, RepeatedFlagsKeepTheirOrderAndTheirCommas) {
  std::string out = plugins() + "/multi.tplugin";
  std::string exe = work_ / "greet.sh";
  std::vector<std::string> args = {"pack", "-k", kKey, "-o", out, "--name", "multi"};
  args.insert(args.end(), {"--version", "1", "--author", "a"});
  // The value splits at its colons into word, description and usage: `zeta`, `Says z, then a` and
  // `zeta [x, y]`. The commas inside are plain text. `alpha` has no colon and gives only the word.
  args.insert(args.end(), {"--command", "zeta:Says z, then a:zeta [x, y]", "--command", "alpha"});
  // The alias for alpha sits between the two for zeta, so the tool has to sort them by command and
  // still keep z2 before z1.
  args.insert(args.end(), {"--alias", "zeta=z2", "--alias", "alpha=a1", "--alias", "zeta=z1"});
  // The same shell script serves both platforms, so the run at the end does not depend on the
  // machine's processor.
  args.insert(args.end(), {"--platform", "linux-arm64=" + exe, "--platform", "linux-amd64=" + exe});
  auto r = tool(args);
  ASSERT_EQ(r.status, 0) << r.err;
  auto pub = tool({"pubkey", "-k", kKey});
  ASSERT_EQ(pub.status, 0) << pub.err;
  // pubkey prints 64 hex digits and a line end; the cut drops the line end, which would otherwise
  // become part of the --pubkey value.
  auto checked = tool({"verify", "--pubkey", pub.out.substr(0, 64), out});
  ASSERT_EQ(checked.status, 0) << checked.err;
  // zeta stays ahead of alpha, so commands follow the command line and not the alphabet.
  EXPECT_THAT(checked.out, HasSubstr("  command zeta\n  command alpha\n"));
  EXPECT_THAT(checked.out, HasSubstr("  linux-amd64 "));
  EXPECT_THAT(checked.out, HasSubstr("  linux-arm64 "));
  std::string text = ReadFileOrEmpty(out);
  EXPECT_THAT(text, HasSubstr(R"("description": "Says z, then a")"));
  EXPECT_THAT(text, HasSubstr(R"("usage": "zeta [x, y]")"));
  EXPECT_THAT(text, HasSubstr("\"aliases\": [\n          \"z2\",\n          \"z1\"\n        ]"));
  EXPECT_THAT(text, HasSubstr("\"aliases\": [\n          \"a1\"\n        ]"));
  // z1 was the last alias given; running it shows that a later repeat of the flag does not get
  // lost.
  EXPECT_EQ(RunTorvane(home_.path(), {"z1", "q"}).out, "greet:q\n");
}

// A package made some other way, signed by the right key but breaking a manifest rule, is refused
// by `verify` and by `index` (which then writes no index).
TEST_F(TpluginCli, VerifyAndIndexApplyTorvanesManifestRules) {
  struct Case {
    std::string name;
    plugins::PluginManifest manifest;
    std::map<std::string, std::string> payloads;
    std::string error;
  };
  // The manifests are changed in memory and packed by the fixture helper, so pack's own checks
  // never see them.
  auto bad_word = SampleManifest("word");
  bad_word.commands = std::vector<plugins::Command>{{"-x", "", "", {}}};
  auto bad_version = SampleManifest("spaced");
  bad_version.version = "1 0";
  // The first two cases have a bad manifest with a good platform key; the third has a good
  // manifest, and only the key of its payload is wrong.
  const Case cases[] = {
      {"word", bad_word, {{"linux-amd64", "x"}}, "invalid command word '-x'"},
      {"spaced", bad_version, {{"linux-amd64", "x"}}, "invalid version '1 0'"},
      {"key", SampleManifest("key"), {{"Linux_AMD64", "x"}}, "invalid platform key 'Linux_AMD64'"},
  };
  for (const auto& c : cases) {
    std::string file = work_ / (c.name + ".tplugin");
    WriteFileOrDie(file, MultiPlatformPackage(c.payloads, c.manifest));
    auto checked = tool({"verify", "-k", kKey, file});
    EXPECT_EQ(checked.status, 1) << c.name;
    EXPECT_THAT(checked.err, HasSubstr(c.error)) << c.name;
    // Nothing is printed before the refusal, so a script reading standard output cannot take a
    // partial listing for a success.
    EXPECT_EQ(checked.out, "") << c.name;

    std::string site = work_ / ("site-" + c.name);
    auto indexed =
        tool({"index", "-k", kKey, "--base-url", "https://plugins.example", "-o", site, file});
    EXPECT_EQ(indexed.status, 1) << c.name;
    // index accepts several packages at once, so its message has to begin with the file it is
    // about.
    EXPECT_THAT(indexed.err, HasSubstr(file + ": " + c.error)) << c.name;
    EXPECT_EQ(ReadFileOrEmpty(site + "/index.json"), "") << c.name;
    EXPECT_EQ(ReadFileOrEmpty(site + "/index.json.sig"), "") << c.name;
  }
}

// Publishing one more package merges with the index in the folder: the other entries stay, a
// newer version replaces its entry (and its old file, unless kept), and nothing is dropped
// unless --replace is given.
TEST_F(TpluginCli, IndexMergesWithTheIndexAlreadyPublished) {
  const std::string site = work_ / "site";
  // The source files end in `-src`, while the folder holds names like bb-1.0.0.tplugin, so the
  // checks for published files cannot be met by a source. The payload includes the version, so two
  // versions of a plugin differ in content too.
  auto package = [&](const std::string& name, const std::string& version) {
    auto m = SampleManifest(name);
    m.version = version;
    std::string file = work_ / (name + "-" + version + "-src.tplugin");
    WriteFileOrDie(file, MultiPlatformPackage({{"linux-amd64", "x" + version}}, m));
    return file;
  };
  // Key, address and folder stay the same between calls. The steps below build on each other
  // through that folder, so their order matters.
  auto index = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"index", "-k", kKey, "--base-url", "https://p.example",
                                     "-o",    site};
    args.insert(args.end(), extra.begin(), extra.end());
    return tool(args);
  };
  // Reads the published index back as `name@version` in its own order. An index that does not
  // parse gives an empty list, which then fails the comparison with the expected entries.
  auto names = [&] {
    auto parsed = plugins::ParseIndex(ReadFileOrEmpty(site + "/index.json"));
    std::vector<std::string> out;
    if (parsed) {
      for (const auto& e : parsed->plugins) out.push_back(e.name + "@" + e.version);
    }
    return out;
  };
  auto first = index({package("aa", "1.0.0"), package("bb", "1.0.0"), package("cc", "1.0.0"),
                      package("dd", "1.0.0")});
  ASSERT_EQ(first.status, 0) << first.err;

  auto added = index({package("ee", "1.0.0")});
  ASSERT_EQ(added.status, 0) << added.err;
  // Only the package of this call is listed as added, but the count covers the merged index: four
  // from before and one new.
  EXPECT_EQ(added.out, "added ee 1.0.0\n5 plugins in " + site + "/index.json\n");
  EXPECT_EQ(names(),
            (std::vector<std::string>{"aa@1.0.0", "bb@1.0.0", "cc@1.0.0", "dd@1.0.0", "ee@1.0.0"}));

  auto updated = index({package("bb", "1.1.0")});
  ASSERT_EQ(updated.status, 0) << updated.err;
  EXPECT_THAT(updated.out, HasSubstr("updated bb 1.0.0 -> 1.1.0\n"));
  // Position 1 in aa, bb, cc, dd, ee: the new version takes the old entry's place and is not added
  // beside it.
  EXPECT_EQ(names()[1], "bb@1.1.0");
  EXPECT_FALSE(std::filesystem::exists(site + "/bb-1.0.0.tplugin"));
  EXPECT_TRUE(std::filesystem::exists(site + "/bb-1.1.0.tplugin"));
  // Moves cc to 2.0.0 just as bb was moved, but with --keep-versions the 1.0.0 file has to
  // survive.
  auto kept = index({"--keep-versions", package("cc", "2.0.0")});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(std::filesystem::exists(site + "/cc-1.0.0.tplugin"));

  // An older version would take the newer one out: refused, and the folder stays as it was.
  std::string before = ReadFileOrEmpty(site + "/index.json");
  // bb stands at 1.1.0 by now, so 0.9.0 would be a step back. The message must also name
  // --replace, the flag that allows it.
  auto older = index({package("bb", "0.9.0")});
  EXPECT_EQ(older.status, 1);
  EXPECT_THAT(older.err, HasSubstr("bb 0.9.0 is older than bb 1.1.0 in the index"));
  EXPECT_THAT(older.err, HasSubstr("--replace"));
  EXPECT_EQ(ReadFileOrEmpty(site + "/index.json"), before);
  EXPECT_FALSE(std::filesystem::exists(site + "/bb-0.9.0.tplugin"));

  // A damaged index is not silently replaced by one with fewer entries.
  WriteFileOrDie(site + "/index.json", "{");
  // The lone `{` is unfinished JSON. The run must fail and leave it as it is, because the entries
  // it stood for cannot be carried over.
  auto damaged = index({package("ff", "1.0.0")});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_THAT(damaged.err, HasSubstr("cannot be merged with"));
  EXPECT_EQ(ReadFileOrEmpty(site + "/index.json"), "{");

  // The damaged index is still in the folder, yet --replace succeeds because nothing has to be
  // merged. The result holds ff alone.
  auto replaced = index({"--replace", package("ff", "1.0.0")});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(names(), (std::vector<std::string>{"ff@1.0.0"}));
}

// Every way of asking for help prints the same help on standard output with status 0: the
// command's text, its usage line and its own flags.
TEST_F(TpluginCli, EveryCommandHasHelp) {
  struct Case {
    std::string command;
    std::string about;      // from its description
    std::string use_line;   // as "Usage:" shows it
    std::string flag_line;  // one of its flags as listed
  };
  const Case cases[] = {
      {"keygen", "Write a new Ed25519 signing key", "tplugin keygen -o KEY.pem [--force] [flags]",
       "-o, --out FILE"},
      {"pubkey", "TORVANE_PLUGIN_PUBLIC_KEY", "tplugin pubkey -k KEY.pem [flags]",
       "-k, --key FILE"},
      {"pack", "When -o names a directory",
       "tplugin pack -k KEY.pem -o OUT.tplugin|DIR (--platform KEY=FILE... | --single FILE) "
       "[flags]",
       "--platform KEY=FILE"},
      {"verify", "Check the signature", "tplugin verify (-k KEY.pem | --pubkey HEX) FILE.tplugin",
       "--pubkey HEX"},
      {"index", "index.json.sig", "tplugin index -k KEY.pem --base-url URL -o DIR PACKAGE.tplugin",
       "--base-url URL"},
      {"sign", "Write FILE.sig", "tplugin sign -k KEY.pem FILE [flags]", "-k, --key FILE"},
  };
  auto root = tool({"--help"});
  ASSERT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(root.err, "");
  EXPECT_TRUE(root.out.starts_with("tplugin makes, signs and checks torvane plugin packages."))
      << root.out;
  // The first list spells out its type so that the compiler can deduce the type of the whole; the
  // bare `{}` is then a run with no words at all.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"help"}, {"-h"}, {}}) {
    auto again = tool(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, root.out) << (args.empty() ? "(no words)" : args[0]);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The line break, the indent and the space after the name tie the match to an entry in the
    // command list, so a mention in running text does not count.
    EXPECT_THAT(root.out, HasSubstr("\n  " + c.command + " "));
    auto help = tool({c.command, "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    EXPECT_THAT(help.out, HasSubstr(c.about));
    // The expected text runs straight on from the heading, so it must be the first usage line;
    // anything after the given part is left open.
    EXPECT_THAT(help.out, HasSubstr("Usage:\n  " + c.use_line));
    EXPECT_THAT(help.out, HasSubstr(c.flag_line));
    EXPECT_THAT(help.out, HasSubstr("-h, --help"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"help", c.command}, {c.command, "-h"}}) {
      auto again = tool(args);
      EXPECT_EQ(again.status, 0) << again.err;
      // The --help text was checked piece by piece above, so comparing the other two forms with it
      // in full is enough.
      EXPECT_EQ(again.out, help.out) << args[0] << " " << args[1];
    }
  }
}

// Mistakes on the command line are reported on standard error, the message first and then what
// to type instead, with torvane's status 1; nothing is written.
TEST_F(TpluginCli, CommandLineMistakesSayWhatIsWrongAndHowToAsk) {
  std::string exe = work_ / "greet.sh";
  std::string out = work_ / "x.tplugin";
  // A real file for the sign cases: without it they could fail because the file is missing and not
  // because of the mistake under test.
  WriteFileOrDie(work_ / "registry.json", "{}");
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the start of standard error
    std::string then;   // what follows it
  };
  // `error` must open standard error and `then` may come anywhere after it, which fixes the order
  // without pinning the whole usage text.
  const Case cases[] = {
      {{"pakc", "-k", kKey},
       "Error: unknown command \"pakc\" for \"tplugin\"\n\nDid you mean this?\n\tpack\n\n",
       "Run 'tplugin --help' for usage.\n"},
      {{"bogus"}, "Error: unknown command \"bogus\" for \"tplugin\"\n", "Run 'tplugin --help'"},
      {{"pack", "-k", kKey, "-o", out, "--name", "x", "--command", "x", "--single", exe, "--bogus",
        "1"},
       "Error: unknown flag: --bogus\n",
       "Usage:\n  tplugin pack"},
      {{"verify", "-k", kKey, "--pubky", "00", out},
       "Error: unknown flag: --pubky\n",
       "Usage:\n  tplugin verify"},
      {{"sign", "-x", kKey, work_ / "registry.json"},
       "Error: unknown shorthand flag: 'x' in -x\n",
       "Usage:\n  tplugin sign"},
      {{"pack", "-o", out, "--name", "x", "--command", "x", "--single", exe},
       "Error: pack: -k KEY.pem is required\n",
       "Usage:\n  tplugin pack"},
      {{"pubkey"}, "Error: pubkey: -k KEY.pem is required\n", "Usage:\n  tplugin pubkey"},
      {{"sign", work_ / "registry.json"},
       "Error: sign: -k KEY.pem and a file are required\n",
       "Usage:\n  tplugin sign"},
      {{"index", "--base-url", "https://p.example", "-o", work_ / "site", out},
       "Error: index: --key, --base-url, -o DIR and at least one package are required\n",
       "Usage:\n  tplugin index"},
      {{"verify", out},
       "Error: verify: a key and a package file are required\n",
       "Usage:\n  tplugin verify"},
      {{"verify", "-k", kKey, "--pubkey", std::string(64, '0'), out},
       "Error: verify: give either -k KEY.pem or --pubkey HEX, not both\n",
       "Usage:"},
      {{"keygen", "--force"},
       "Error: keygen: -o KEY.pem is required\n",
       "Usage:\n  tplugin keygen"},
      {{"keygen", "-o", work_ / "k.pem", "extra"},
       "Error: keygen: unknown argument extra\n",
       "Usage:"},
  };
  for (const auto& c : cases) {
    // Some cases are a single word, such as `bogus`, so the second word is read only if there is
    // one.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    auto r = tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    // substr throws when its start lies past the end. With 10 bytes of output and 40 expected, the
    // start is held at 10, the rest is empty, and the case fails as a normal check instead of an
    // exception.
    EXPECT_THAT(r.err.substr(std::min(r.err.size(), c.error.size())), HasSubstr(c.then));
  }
  // Checked once after all the cases, since they share the folder: these are the outputs that
  // pack, sign, index and keygen would have left there.
  for (const char* file : {"x.tplugin", "registry.json.sig", "site", "k.pem"}) {
    EXPECT_FALSE(std::filesystem::exists(work_ / file)) << file;
  }
}

}  // namespace
}  // namespace torvane::testing
