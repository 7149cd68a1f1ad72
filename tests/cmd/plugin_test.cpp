// The plugin group run in process: what goes to the command's output and error streams.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cmd/cmd_fixture.hpp"
#include "package_fixture.hpp"
#include "plugins/cache.hpp"
#include "support/process.hpp"
#include "trust/crypto.hpp"

namespace torvane::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The constructor creates the plugins directory, so install() can put a file there directly, past
// the plugin install command and its checks; that is how a test gets an unreadable package in
// place. CI is set for the whole process, so the destructor unsets it before later tests run.
class PluginCommand : public testing::CommandTest {
 protected:
  PluginCommand() {
    // A terminal around the test run must not open the interactive views.
    ::setenv("CI", "1", 1);
    plugins_ = home_ / ".torvane/plugins";
    EXPECT_EQ(torvane::testing::Run({"/bin/mkdir", "-p", plugins_}).status, 0);
  }
  ~PluginCommand() override { ::unsetenv("CI"); }

  void install(const std::string& file, const std::string& text) {
    torvane::testing::WriteFileOrDie(plugins_ + "/" + file, text);
  }

  std::string plugins_;
};

TEST_F(PluginCommand, ScanAndListWriteTablesToOutputAndWarningsToError) {
  install("hello.tplugin", torvane::testing::SinglePackage("#!/bin/sh\necho hi\n"));
  install("broken.tplugin", "{not json");
  // Both subcommands use the same home: list runs after scan has filled the manifest cache, and it
  // must still warn about the broken file.
  for (const char* sub : {"scan", "list"}) {
    SCOPED_TRACE(sub);
    auto o = run({"plugin", sub});
    ASSERT_TRUE(o.ok) << o.message;
    // The bar and the trailing space tie the match to a table cell, so the word turning up in
    // other text would not satisfy it.
    EXPECT_THAT(o.out, HasSubstr("│ hello "));
    EXPECT_THAT(o.out, Not(HasSubstr("broken")));
    // The text is not JSON and can give no manifest name, so the name in the warning comes from
    // the file name, broken.tplugin. The match ends at the colon to leave the parser's reason
    // open.
    EXPECT_THAT(o.err, HasSubstr("Warning: failed to extract plugin broken: "));
  }
}

TEST_F(PluginCommand, NothingInstalledNoticesGoToOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string notice;
  };
  // With nothing installed, naming a plugin such as jq is no error: it succeeds with the same
  // notice as the bare command. The scan notice differs in that it names the directory searched.
  const Case cases[] = {
      {{"plugin", "scan"}, "No plugins found in ~/.torvane/plugins/"},
      {{"plugin", "list"}, "No plugins installed"},
      {{"plugin"}, "No plugins installed"},
      {{"plugin", "jq"}, "No plugins installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto o = run(c.args);
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_THAT(o.out, HasSubstr(c.notice));
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(PluginCommand, PluginWithoutArgumentsPrintsTheStaticTableWhenNotInteractive) {
  install("hello.tplugin", torvane::testing::SinglePackage("#!/bin/sh\necho hi\n"));
  auto o = run({"plugin"});
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_THAT(o.out, HasSubstr("INSTALLED PLUGINS"));
  EXPECT_THAT(o.out, HasSubstr("│ hello "));
}

// A package file outside the plugins directory, as a user downloads one.
class PluginLifecycle : public PluginCommand {
 protected:
  // Builds the package text in memory; nothing reaches the disk until saved() writes it. Tests
  // keep the returned text to compare it with what the install placed.
  std::string package(const std::string& name, const std::string& version,
                      const std::string& payload = "#!/bin/sh\necho hi\n") {
    auto m = torvane::testing::SampleManifest(name);
    m.version = version;
    return torvane::testing::MultiPlatformPackage({{"linux-amd64", payload}}, m);
  }
  // Calls that leave out the file name share pkg.tplugin, so each one replaces the package saved
  // before it. That works because run() has finished with the earlier file by then.
  std::string saved(const std::string& text, const std::string& file = "pkg.tplugin") {
    std::string path = downloads_ / file;
    torvane::testing::WriteFileOrDie(path, text);
    return path;
  }
  // A missing file reads as empty text, so comparing the result with "" also tells whether the
  // plugin is there.
  std::string installed(const std::string& name) {
    return torvane::testing::ReadFileOrEmpty(plugins_ + "/" + name + ".tplugin");
  }
  // Kept apart from plugins_, so that a listing of the plugins directory shows what the commands
  // left there and not the source packages.
  torvane::testing::TempDir downloads_;
};

TEST_F(PluginLifecycle, InstallPlacesThePackageUnderItsManifestName) {
  std::string text = package("hello", "1.0.0");
  auto o = run({"plugin", "install", saved(text, "Downloaded Copy (1).tplugin")});
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.out,
            "✓ Installed hello 1.0.0\n"
            "  Author:   Test Author\n"
            "  Commands: hello\n");
  // The placed file equals the downloaded text byte for byte, and its name comes from the
  // manifest, not from the download with its spaces and parentheses.
  EXPECT_EQ(installed("hello"), text);
}

TEST_F(PluginLifecycle, UpgradesAndDowngradesSayWhatChanged) {
  struct Case {
    std::string version;
    bool force;
    std::string outcome;  // the first output line, or the error
    std::string kept;     // the version installed afterwards
  };
  // The rows depend on their order, because each starts from the version the row before it left
  // installed. Going from 1.10.0 to 1.9.0 counts as a downgrade since 10 is greater than 9 as a
  // number, although "1.10.0" sorts before "1.9.0" as text.
  const Case cases[] = {
      {"1.0.0", false, "✓ Installed hello 1.0.0", "1.0.0"},
      {"1.10.0", false, "✓ Upgraded hello 1.0.0 → 1.10.0", "1.10.0"},
      {"1.10.0", false, "✓ Reinstalled hello 1.10.0", "1.10.0"},
      {"1.9.0", false, "hello 1.10.0 is installed; installing the older 1.9.0 needs --force",
       "1.10.0"},
      {"1.9.0", true, "✓ Downgraded hello 1.10.0 → 1.9.0", "1.9.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<std::string> args = {"plugin", "install", saved(package("hello", c.version))};
    if (c.force) args.push_back("--force");
    auto o = run(args);
    // The check mark at the start of the outcome decides whether the row expects success or an
    // error, so a new success row must begin with it.
    if (c.outcome.starts_with("✓")) {
      ASSERT_TRUE(o.ok) << o.message;
      EXPECT_EQ(o.out.substr(0, o.out.find('\n')), c.outcome);
    } else {
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.message, c.outcome);
    }
    // Reads the version back from the placed package instead of relying on the printed line; after
    // the refused downgrade it must still be 1.10.0.
    auto pkg = plugins::UnmarshalPackage(installed("hello"));
    ASSERT_TRUE(pkg);
    EXPECT_EQ(pkg->manifest.version, c.kept);
  }
}

// A package that fails any check leaves the installed one exactly as it was.
TEST_F(PluginLifecycle, BadPackagesAreRefusedWithNothingPlaced) {
  std::string good = package("hello", "1.0.0");
  ASSERT_TRUE(run({"plugin", "install", saved(good)}).ok);

  std::string tampered = package("hello", "2.0.0");
  // The searched text is 16 characters long, so adding 20 lands on the fifth character of the
  // payload string. Swapping one letter there always changes the text but leaves the JSON well
  // formed, so the refusal comes from the signature check and not from the parser.
  auto at = tampered.find("\"linux-amd64\": \"") + 20;
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  // The package built with this key is signed properly, but by a key the command does not know.
  // The key is new on each run, so the expected error stops just before its digits.
  auto foreign_key = tplugin::SigningKey::Generate();
  ASSERT_TRUE(foreign_key);
  auto m = torvane::testing::SampleManifest("hello");
  m.version = "3.0.0";
  auto foreign = tplugin::BuildPackage({m, {{"linux-amd64", "x"}}, {}}, *foreign_key);
  ASSERT_TRUE(foreign);
  // Joined to a directory, this name would point outside it, so the manifest check has to refuse
  // it before a path is made from it.
  auto bad_name = torvane::testing::SampleManifest("../hello");
  auto no_author = torvane::testing::SampleManifest("hello");
  no_author.author.clear();

  struct Case {
    std::string what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"tampered", tampered, "plugin signature verification failed (invalid or tampered package)"},
      {"unknown key", *foreign,
       "plugin signature verification failed: the package is signed by key "},
      {"not json", "{\"manifest\":", "failed to unmarshal package: "},
      {"bad name", torvane::testing::MultiPlatformPackage({{"linux-amd64", "x"}}, bad_name),
       "invalid manifest: invalid plugin name '../hello': it must start with a letter or a digit"},
      {"no author", torvane::testing::MultiPlatformPackage({{"linux-amd64", "x"}}, no_author),
       "invalid manifest: plugin author is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = run({"plugin", "install", saved(c.text)});
    EXPECT_FALSE(o.ok);
    EXPECT_THAT(o.message, ::testing::StartsWith(c.error));
    EXPECT_EQ(installed("hello"), good);
    // The -A option lists dot files too, so a temporary file left behind by a refused install
    // would show up here.
    auto ls = torvane::testing::Run({"/bin/ls", "-A", plugins_});
    EXPECT_EQ(ls.out, "hello.tplugin\n");
  }
  auto missing = run({"plugin", "install", downloads_ / "nowhere.tplugin"});
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.message, HasSubstr("failed to read plugin package"));
}

TEST_F(PluginLifecycle, RemoveLeavesNoPackageCacheEntryOrCachedExecutable) {
  ASSERT_TRUE(run({"plugin", "install", saved(package("hello", "1.0.0"))}).ok);
  ASSERT_TRUE(run({"plugin", "install", saved(package("other", "1.0.0"))}).ok);
  ASSERT_TRUE(run({"plugin", "scan"}).ok);  // fills the manifest cache
  const std::string cache = home_ / ".torvane/cache/manifests.json";
  const std::string exe = home_ / ".torvane/cache/binaries/hello";
  // No plugin is run in this test, so the cached executable is planted by hand for the remove
  // command to find.
  torvane::testing::WriteFileOrDie(exe, "#!/bin/sh\necho hi\n");
  // Without this check, the later one that the entry is gone could pass on a cache that had never
  // held it.
  ASSERT_THAT(torvane::testing::ReadFileOrEmpty(cache), HasSubstr("\"hello\""));

  auto o = run({"plugin", "remove", "hello"});
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.out, "✓ Removed hello (the cached executable, the scan entry, the package)\n");
  auto ls = torvane::testing::Run({"/bin/ls", "-A", plugins_, home_ / ".torvane/cache/binaries"});
  EXPECT_THAT(ls.out, Not(HasSubstr("hello")));
  EXPECT_THAT(ls.out, HasSubstr("other.tplugin"));
  auto entries = plugins::ParseCache(torvane::testing::ReadFileOrEmpty(cache));
  ASSERT_TRUE(entries) << entries.error().Message();
  EXPECT_FALSE(entries->contains("hello"));
  EXPECT_TRUE(entries->contains("other"));

  // A plugin already removed, one not installed in this test and a name with a path in it all get
  // the same answer. The last must not reach the installed other, which is checked after the loop.
  for (const char* name : {"hello", "never", "../other"}) {
    auto again = run({"plugin", "remove", name});
    EXPECT_FALSE(again.ok) << name;
    EXPECT_EQ(again.message, fmt::format("plugin '{}' is not installed", name));
  }
  EXPECT_NE(installed("other"), "");
}

TEST_F(PluginLifecycle, InfoShowsCommandsPlatformsHashesAndTheSigningKey) {
  auto m = torvane::testing::SampleManifest("multi");
  // The second command has no usage and no aliases, so the expected output shows that those lines
  // are left out when empty.
  m.commands = std::vector<plugins::Command>{{"first", "Does one", "first [file]", {"f1"}},
                                             {"second", "Does two", "", {}}};
  // The platforms go in with linux first, while the output below lists darwin first.
  std::string text =
      torvane::testing::MultiPlatformPackage({{"linux-amd64", "abc"}, {"darwin-arm64", "xy"}}, m);
  ASSERT_TRUE(run({"plugin", "install", saved(text)}).ok);
  auto o = run({"plugin", "info", "multi"});
  ASSERT_TRUE(o.ok) << o.message;
  // Sixteen hex digits stand for the first 8 bytes of the public key.
  const std::string key = trust::HexEncode(torvane::testing::TestKey().PublicKey()).substr(0, 16);
  // The SHA-256 line near the top covers the whole package text, whereas the hashes under
  // Platforms cover the raw payloads, "xy" with 2 bytes and "abc" with 3.
  EXPECT_EQ(o.out,
            "multi 1.0.0\n"
            "  Description: Says hello\n"
            "  Author:      Test Author\n"
            "  Created:     2024-05-01T10:20:30Z\n"
            "  Build:       1.0.0 (abc123)\n"
            "  Signed by:   key " +
                key +
                "\n"
                "  SHA-256:     " +
                trust::Sha256Hex(text) +
                "\n"
                "  File:        " +
                plugins_ +
                "/multi.tplugin\n"
                "\n"
                "Commands:\n"
                "  first  Does one\n"
                "      usage:   first [file]\n"
                "      aliases: f1\n"
                "  second  Does two\n"
                "\n"
                "Platforms:\n"
                "  darwin-arm64                2 bytes  sha256 " +
                trust::Sha256Hex("xy") +
                "\n"
                "  linux-amd64                 3 bytes  sha256 " +
                trust::Sha256Hex("abc") + "\n");
  auto missing = run({"plugin", "info", "nope"});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message, "plugin 'nope' is not installed");
}

}  // namespace
}  // namespace torvane::cmd
