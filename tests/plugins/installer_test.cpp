/*
 * Checks what an install accepts, what it leaves on disk and how a plugin is removed again.
 * Manifest rules and command word clashes are first tested on structures in memory, then through
 * signed packages built by the fixture helpers. The install tests share a temporary home and
 * compare the package file placed there, so a refusal also has to prove that it changed nothing.
 * Built-in words, installed plugins, the name and version promised by an index and the force flag
 * reach the installer through its options, while the previous signer is found from the package
 * already in the directory.
 */
#include "plugins/installer.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "package_fixture.hpp"
#include "platform/fs.hpp"
#include "plugins/cache.hpp"
#include "support/assert.hpp"
#include "support/process.hpp"
#include "trust/keys.hpp"

namespace torvane::plugins {
namespace {

using ::testing::HasSubstr;
using testing::MultiPlatformPackage;
using testing::SampleManifest;

// Long words and platform keys live outside the string objects, so a view that outlives the
// list it points into reads freed memory here.
const std::string kLongKey = "linux-" + std::string(40, 'x');
const std::string kLongWord = "word-" + std::string(40, 'w');

// One edit to an otherwise valid manifest, and a part of the message it must cause.
struct RulesCase {
  const char* label;
  std::function<void(PluginManifest&)> change;
  const char* error;  // empty: the manifest passes
};

TEST(CheckManifestRulesTest, AppliesEveryRuleToTheListsItReads) {
  const RulesCase cases[] = {
      {"sample", [](PluginManifest&) {}, ""},
      {"long platform keys",
       [](PluginManifest& m) {
         // At 46 characters kLongKey exceeds the small string buffer of the common standard
         // libraries, so its characters sit on the heap.
         m.platforms = {{kLongKey, "linux-amd64", kLongKey + "2"}};
       },
       ""},
      {"long command words",
       [](PluginManifest& m) {
         // substr stops at the end of the string, so the command is the whole 45-character word
         // and the alias is that word plus "-a". They differ, and the manifest has no repeated
         // word.
         m.commands = {{{kLongWord.substr(0, 60), "", "", {kLongWord.substr(0, 50) + "-a"}}}};
       },
       ""},
      {"no lists", [](PluginManifest& m) { m.commands.reset(), m.platforms.reset(); }, ""},
      {"bad listed platform",
       [](PluginManifest& m) {
         // The valid key comes first, so the check has to go through the list beyond its first
         // element.
         m.platforms = {{kLongKey, "Linux-amd64"}};
       },
       "invalid platform key 'Linux-amd64'"},
      {"bad payload key",
       [](PluginManifest& m) {
         // The keys of payload_hash follow the same rule as the platform list: "linux" alone has
         // no architecture part.
         m.payload_hash = {{"linux", "00"}};
       },
       "invalid platform key 'linux'"},
      {"alias repeats a command",
       [](PluginManifest& m) {
         // Commands and aliases share one set of words, so an alias may not repeat the name of
         // another command in the same manifest.
         m.commands = {{{kLongWord, "", "", {}}, {"other", "", "", {kLongWord}}}};
       },
       "is used twice"},
      {"word with a slash",
       [](PluginManifest& m) {
         m.commands = {{{"a/b", "", "", {}}}};
       },
       "invalid command word 'a/b'"},
      {"word starting with a dash",
       [](PluginManifest& m) {
         // The command itself is fine here, so the error shows that aliases go through the word
         // rule too.
         m.commands = {{{"x", "", "", {"-x"}}}};
       },
       "invalid command word '-x'"},
      {"name with a path", [](PluginManifest& m) { m.name = "../../tmp/x"; },
       "invalid plugin name '../../tmp/x'"},
      {"version with a space", [](PluginManifest& m) { m.version = "1 0"; }, "invalid version"},
  };
  for (const auto& c : cases) {
    // Starts from a fresh sample for each case, so that one edit cannot hide or cause the error of
    // the next.
    PluginManifest m = SampleManifest();
    c.change(m);
    auto st = CheckManifestRules(m);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(st) << c.label << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st) << c.label;
      EXPECT_THAT(st.error().Message(), HasSubstr(c.error)) << c.label;
    }
  }
}

// One clash per word and pair, in scan order: the later plugin names the earlier one, letter
// case ignored, a repeated word and a second entry of the same name told nothing new.
TEST(FindWordClashesTest, OneClashPerWordAndPairInScanOrder) {
  // Builds a scanned plugin from pairs of a command word and its aliases, leaving the descriptions
  // empty.
  auto plugin = [](std::string name, std::vector<std::pair<std::string, std::vector<std::string>>>
                                         commands) {
    PluginInfo p;
    p.name = std::move(name);
    // The command list is optional and has to exist before the loop can append to it through the
    // arrow operator.
    p.commands.emplace();
    for (auto& [word, aliases] : commands) p.commands->push_back({word, "", "", aliases});
    return p;
  };
  // The third plugin meets jq twice, from "a" and from "b", which gives two clashes for one word.
  // The second "a" entry offers the alias "c", which is also the name of a plugin, but plugin
  // names are not command words and nothing is reported. Its "y" then clashes with "d", under the
  // name "a".
  const std::vector<PluginInfo> plugins = {
      plugin("a", {{"jq", {"J"}}}),
      plugin("b", {{"JQ", {"x", "Secret"}}}),
      plugin("c", {{"j", {"jq", "X"}}}),
      plugin("a", {{"y", {"c"}}}),  // a second entry of "a": one plugin with the first
      plugin("d", {{"y", {}}}),
  };
  auto got = FindWordClashes(plugins, {"secret", "alias"});
  std::vector<std::string> text;
  // A clash names either another plugin or a built-in word. Joining both fields shows whichever is
  // filled, and would show both if that rule broke.
  for (const auto& c : got) text.push_back(c.word + " " + c.plugin + " " + c.other + c.builtin);
  EXPECT_EQ(text, (std::vector<std::string>{"JQ b a", "Secret b secret", "j c a", "jq c a",
                                            "jq c b", "X c b", "y d a"}));
  EXPECT_TRUE(FindWordClashes({plugins[0], plugin("e", {{"e", {}}})}, {"secret"}).empty());
}

TEST(CheckPackageTest, ChecksTheRulesOfASignedPackage) {
  PluginManifest m = SampleManifest();
  m.platforms = {{kLongKey}};
  auto good = CheckPackage(MultiPlatformPackage({{kLongKey, "payload"}}, m));
  ASSERT_TRUE(good) << good.error().Message();
  EXPECT_EQ(good->package.manifest.platforms, m.platforms);

  // The fixture builds and signs this package despite the bad key, so a valid signature says
  // nothing about the rules and CheckPackage has to apply them itself.
  m.platforms = {{kLongKey, "LINUX-x"}};
  auto bad = CheckPackage(MultiPlatformPackage({{kLongKey, "payload"}}, m));
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Message(), HasSubstr("invalid manifest: invalid platform key 'LINUX-x'"));
}

// Replaces all commands of the sample, so that a test knows exactly which words the package
// offers.
PluginManifest withWords(const std::string& name, std::vector<Command> commands) {
  PluginManifest m = SampleManifest(name);
  m.commands = std::move(commands);
  return m;
}

// Describes a plugin as a scan would report it, with just the name, version and commands filled
// in. No package has to be on disk for it.
PluginInfo installedInfo(const PluginManifest& m) {
  PluginInfo p;
  p.name = m.name;
  p.version = m.version;
  p.commands = m.commands;
  return p;
}

// Works below a temporary home. The plugin directory is not created up front, so a test can tell
// whether an install got as far as touching the disk.
class InstallPackageTest : public ::testing::Test {
 protected:
  std::string dir() const { return home_ / "plugins"; }
  // The raw bytes of the installed package, or an empty string if there is none, which lets one
  // comparison cover both "not installed" and "unchanged".
  std::string placed(const std::string& name) const {
    return testing::ReadFileOrEmpty(dir() + "/" + name + ".tplugin");
  }
  Result<InstallResult> install(const std::string& bytes, InstallOptions options = {}) {
    return InstallPackage(dir(), bytes, options);
  }
  testing::TempDir home_;
};

// A word is taken by a built-in command or by another plugin whatever its letter case; the
// package being replaced may keep its own.
TEST_F(InstallPackageTest, CommandWordsTakenElsewhereAreRefused) {
  PluginManifest hello = withWords("hello", {{"hello", "", "", {"hi"}}});
  InstallOptions options;
  options.builtin_words = {"plugin", "secret", "help"};
  // The installed plugin exists just in the options, so the word check must rely on this list and
  // not on the directory.
  options.installed = {installedInfo(hello)};
  // The reinstall row has the same plugin name as the installed entry, so its own hello and hi do
  // not count as taken, and it may add hey. In the last row hello-2 is free although it begins
  // with a taken word, because whole words are compared.
  struct Case {
    const char* label;
    PluginManifest manifest;
    const char* error;  // empty: installed
  } const cases[] = {
      {"same word", withWords("spy", {{"hello", "", "", {}}}),
       "refusing to install: command 'hello' of plugin spy is already offered by the installed "
       "plugin hello (as 'hello'); remove hello first"},
      {"alias of another", withWords("spy", {{"spy", "", "", {"HI"}}}),
       "command 'HI' of plugin spy is already offered by the installed plugin hello (as 'hi')"},
      {"other case", withWords("spy", {{"Hello", "", "", {}}}), "(as 'hello')"},
      {"built-in", withWords("spy", {{"spy", "", "", {"secret"}}}),
       "refusing to install: command 'secret' of plugin spy is the built-in command 'secret'"},
      {"built-in in capitals", withWords("Plugin", {{"Plugin", "", "", {}}}),
       "command 'Plugin' of plugin Plugin is the built-in command 'plugin'"},
      {"its own words on reinstall", withWords("hello", {{"hello", "", "", {"hi", "hey"}}}), ""},
      {"free words", withWords("other", {{"other", "", "", {"hello-2"}}}), ""},
  };
  for (const auto& c : cases) {
    auto r = install(MultiPlatformPackage({{"linux-amd64", "x"}}, c.manifest), options);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(r) << c.label << ": " << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r) << c.label;
    EXPECT_THAT(r.error().Message(), HasSubstr(c.error)) << c.label;
    // The refused packages are named spy or Plugin, and neither name is installed by another row,
    // so a file found here could come from the refused package alone.
    EXPECT_EQ(placed(c.manifest.name), "") << c.label;
  }
}

TEST_F(InstallPackageTest, AnIndexEntryVouchesOnlyForItsOwnNameAndVersion) {
  // A well-formed package from the same key as the others, so nothing but the name can make the
  // install refuse it.
  std::string spy = MultiPlatformPackage({{"linux-amd64", "spy"}}, SampleManifest("spy"));
  InstallOptions entry;
  entry.expected_name = "hello";
  entry.expected_version = "1.0.0";
  auto r = install(spy, entry);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "package does not match the index: it is spy 1.0.0, the index lists hello 1.0.0");
  // The right plugin in an older version must fail as well, or an index listing 1.0.0 could be
  // answered with an outdated package.
  PluginManifest older = SampleManifest("hello");
  older.version = "0.9.0";
  r = install(MultiPlatformPackage({{"linux-amd64", "x"}}, older), entry);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), HasSubstr("it is hello 0.9.0, the index lists hello 1.0.0"));
  // The comparison with the index comes before any write: after two refusals even the plugin
  // directory is missing.
  EXPECT_FALSE(platform::PathExists(dir()));

  // The unchanged sample manifest is hello 1.0.0, exactly what the entry promises.
  auto ok = install(MultiPlatformPackage({{"linux-amd64", "x"}}), entry);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_NE(placed("hello"), "");
}

// Both keys are trusted; the one that signed the installed plugin stays its signer.
TEST_F(InstallPackageTest, AnotherTrustedSignerNeedsForce) {
  auto second = tplugin::SigningKey::Load(std::string(TORVANE_SOURCE_DIR) +
                                          "/tests/fixtures/keys/test_signing_2.pem");
  ASSERT_TRUE(second) << second.error().Message();
  // Payload and manifest are the same for both keys apart from the version, so the signer is what
  // decides the outcome. The build result is dereferenced unchecked.
  auto signedBy = [](const tplugin::SigningKey& key, const std::string& version) {
    PluginManifest m = SampleManifest();
    m.version = version;
    return *tplugin::BuildPackage(tplugin::PackageContents{m, {{"linux-amd64", "x"}}, {}}, key);
  };
  std::string first = signedBy(testing::TestKey(), "1.0.0");
  ASSERT_TRUE(install(first));

  // Neither a reinstall of the same version nor an upgrade gets around the signer check.
  for (const char* version : {"1.0.0", "2.0.0"}) {
    auto r = install(signedBy(*second, version));
    ASSERT_FALSE(r) << version;
    EXPECT_EQ(r.error().Message(),
              fmt::format("hello is signed by key {}, but the installed hello was signed by key "
                          "{}; installing it needs --force",
                          trust::KeyId(second->PublicKey()),
                          trust::KeyId(testing::TestKey().PublicKey())));
    // Compares with the bytes of the first package, which differ from the refused one at least in
    // the signature.
    EXPECT_EQ(placed("hello"), first) << version;
  }
  // The same signer upgrades freely; --force lets the other key take over.
  ASSERT_TRUE(install(signedBy(testing::TestKey(), "1.1.0")));
  InstallOptions force;
  force.force = true;
  auto taken = install(signedBy(*second, "2.0.0"), force);
  ASSERT_TRUE(taken) << taken.error().Message();
  EXPECT_EQ(taken->signed_by, second->PublicKey());
  // After the forced takeover the second key counts as the installed signer, so its next version
  // needs no force.
  EXPECT_TRUE(install(signedBy(*second, "2.0.1")));
}

// The package goes last: when a dependant cannot be removed, the plugin is still installed
// and the error says so; a later removal finishes the job.
TEST_F(InstallPackageTest, RemoveDeletesDependantsFirstAndThePackageLast) {
  ASSERT_TRUE(install(MultiPlatformPackage({{"linux-amd64", "x"}})));
  ASSERT_TRUE(install(MultiPlatformPackage({{"linux-amd64", "y"}}, SampleManifest("other"))));
  // The scan cache is one file shared by all plugins, while the executable path belongs to hello
  // alone. Removing hello must therefore edit the first and delete the second.
  PluginFiles files{home_ / "cache/manifests.json", home_ / "cache/binaries/hello"};
  ASSERT_TRUE(platform::MkdirAll(home_ / "cache/binaries"));
  // Scan entries for both plugins, so that the test can tell dropping one entry from clearing the
  // whole cache.
  CacheEntries entries;
  entries["hello"].file_hash = "a";
  entries["other"].file_hash = "b";
  ASSERT_TRUE(ManifestCache(files.manifest_cache_file).Set(entries));
  // A directory with something in it where the executable would be cannot be removed.
  ASSERT_TRUE(platform::MkdirAll(files.cached_executable + "/stuck"));

  auto stuck = RemovePlugin(dir(), "hello", files);
  ASSERT_FALSE(stuck);
  EXPECT_THAT(stuck.error().Message(),
              ::testing::StartsWith("failed to remove cached executable: "));
  EXPECT_NE(placed("hello"), "");
  // The scan entry is still there too: the executable is removed first, and its failure ends the
  // removal before the later steps.
  EXPECT_TRUE(ParseCache(testing::ReadFileOrEmpty(files.manifest_cache_file))->contains("hello"));

  std::filesystem::remove_all(files.cached_executable);
  // An ordinary file now takes the place of the directory, so the same call can run through.
  testing::WriteFileOrDie(files.cached_executable, "#!/bin/sh\n");
  auto done = RemovePlugin(dir(), "hello", files);
  ASSERT_TRUE(done) << done.error().Message();
  // Lists what was really removed, in the order it was done.
  EXPECT_EQ(done->Steps(), "the cached executable, the scan entry, the package");
  EXPECT_EQ(placed("hello"), "");
  EXPECT_FALSE(platform::PathExists(files.cached_executable));
  auto left = ParseCache(testing::ReadFileOrEmpty(files.manifest_cache_file));
  // The entry of the other plugin must survive the rewrite of the shared cache file.
  EXPECT_EQ(left->size(), 1u);
  EXPECT_TRUE(left->contains("other"));

  // Nothing but the package: that is all it reports.
  auto bare = RemovePlugin(dir(), "other", {home_ / "none.json", home_ / "none"});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Steps(), "the package");
}

}  // namespace
}  // namespace torvane::plugins
