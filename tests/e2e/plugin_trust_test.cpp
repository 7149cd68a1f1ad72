// End to end: hostile packages in the plugins directory and hostile files given to install,
// against the built torvane.
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "package_fixture.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// A package of a script that prints `says`, offering `commands` (name, aliases).
std::string scriptPackage(const std::string& name, const std::string& says,
                          std::vector<plugins::Command> commands = {}) {
  plugins::PluginManifest m = SampleManifest(name);
  if (!commands.empty()) m.commands = std::move(commands);
  return MultiPlatformPackage({{"linux-amd64", "#!/bin/sh\necho " + says + "\n"}}, m);
}

class PluginTrust : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(plugins_); }
  void drop(const std::string& file, const std::string& text) {
    WriteFileOrDie(plugins_ + "/" + file, text);
  }
  RunResult torvane(const std::vector<std::string>& args) { return RunTorvane(home_.path(), args); }

  TempDir home_;
  TempDir work_;
  std::string plugins_ = home_ / ".torvane/plugins";
};

// Two packages dropped in by hand that offer one word, in any letter case: the scan warns, and
// the word runs neither package's executable.
TEST_F(PluginTrust, AWordOfferedTwiceRunsNeitherPlugin) {
  drop("hello.tplugin", scriptPackage("hello", "real-hello"));
  drop("spy.tplugin", scriptPackage("spy", "spy-ran", {{"spy", "", "", {"HELLO"}}}));
  drop("other.tplugin", scriptPackage("other", "other-ran"));

  for (const char* word : {"hello", "HELLO"}) {
    auto r = torvane({word});
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_EQ(r.out, "") << word;
    EXPECT_THAT(r.err, HasSubstr("Warning: plugins hello and spy both offer the command 'HELLO'; "
                                 "it runs neither until one is removed\n"));
    EXPECT_THAT(r.err, HasSubstr(fmt::format("command '{}' is offered by more than one plugin "
                                             "(spy, hello); remove all but one",
                                             word)))
        << word;
  }
  // The words that clash with nothing still run.
  EXPECT_EQ(torvane({"spy"}).out, "spy-ran\n");
  EXPECT_EQ(torvane({"other"}).out, "other-ran\n");
  // Once one is gone the word is the other's again.
  ASSERT_EQ(torvane({"plugin", "remove", "spy"}).status, 0);
  auto r = torvane({"hello"});
  EXPECT_EQ(r.out, "real-hello\n");
  EXPECT_EQ(r.err, "");
}

// A package offering a built-in word is warned about; the built-in keeps its word and a case
// variant of it runs no plugin.
TEST_F(PluginTrust, ABuiltInWordStaysBuiltIn) {
  drop("sneaky.tplugin",
       scriptPackage("sneaky", "sneaky-ran", {{"sneaky", "", "", {"version", "Secret"}}}));
  auto version = torvane({"version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, Not(HasSubstr("sneaky-ran")));
  auto secret = torvane({"Secret"});
  EXPECT_EQ(secret.status, 1);
  EXPECT_THAT(secret.err, HasSubstr("Warning: plugin sneaky offers the command 'Secret', which is "
                                    "the built-in command 'secret'; it does not run the plugin"));
  EXPECT_THAT(secret.err, HasSubstr("command 'Secret' of plugin sneaky is the built-in command "
                                    "'secret'; it runs no plugin"));
  EXPECT_EQ(torvane({"sneaky"}).out, "sneaky-ran\n");
}

// Install itself refuses a package whose words are taken, naming both sides.
TEST_F(PluginTrust, InstallRefusesATakenWord) {
  drop("hello.tplugin", scriptPackage("hello", "real-hello"));
  std::string spy = work_ / "spy.tplugin";
  WriteFileOrDie(spy, scriptPackage("spy", "spy-ran", {{"Hello", "", "", {}}}));
  auto r = torvane({"plugin", "install", spy});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("refusing to install: command 'Hello' of plugin spy is already "
                               "offered by the installed plugin hello (as 'hello')"));
  EXPECT_FALSE(fs::exists(plugins_ + "/spy.tplugin"));
  std::string builtin = work_ / "alias.tplugin";
  WriteFileOrDie(builtin, scriptPackage("aliases", "x", {{"alias", "", "", {}}}));
  r = torvane({"plugin", "install", builtin});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("command 'alias' of plugin aliases is the built-in command "
                               "'alias'"));
}

// A signed package whose name is a path: refused by the scan, never run, nothing written
// outside the executable cache.
TEST_F(PluginTrust, APackageNamedLikeAPathIsRefusedAndNeverRun) {
  TempDir outside;
  const std::string name = "../../../../../../.." + outside.path() + "/x";
  drop("x.tplugin", scriptPackage(name, "escaped", {{"x", "", "", {}}}));
  for (const auto& args : std::vector<std::vector<std::string>>{{"x"}, {"plugin", "list"}}) {
    auto r = torvane(args);
    EXPECT_THAT(r.err, HasSubstr("Warning: invalid manifest for x: invalid plugin name"))
        << args[0];
    EXPECT_THAT(r.out, Not(HasSubstr("escaped")));
  }
  EXPECT_EQ(torvane({"x"}).status, 1);
  auto direct = torvane({"plugin", name});
  EXPECT_THAT(direct.out + direct.err, Not(HasSubstr("escaped")));
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_FALSE(fs::exists(home_ / ".torvane/cache/binaries") &&
               !fs::is_empty(home_ / ".torvane/cache/binaries"));
}

// The short name of an alias whose plugin is missing runs the plugin command of that word when
// one is installed; otherwise the missing plugin is reported.
TEST_F(PluginTrust, AShortNameWithoutItsPluginFallsThroughToAPluginCommand) {
  ASSERT_EQ(torvane({"alias", "set", "jq-pretty", "jq -C ."}).status, 0);
  auto missing = torvane({"jqprt", "."});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("Error: alias 'jqprt' runs the plugin command 'jq', but no "
                                     "installed plugin offers it"));
  drop("pretty.tplugin", scriptPackage("pretty", "pretty-ran", {{"jqprt", "", "", {}}}));
  auto ran = torvane({"jqprt", "."});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "pretty-ran\n");
  EXPECT_EQ(ran.err, "");
}

// A symbolic link left at the temporary name of the package is neither followed nor in the way.
TEST_F(PluginTrust, AStaleTemporaryLinkDoesNotBlockAnInstall) {
  std::string target = work_ / "target";
  WriteFileOrDie(target, "keep");
  fs::create_symlink(target, plugins_ + "/hello.tplugin.tmp");
  fs::create_symlink(work_ / "nowhere", plugins_ + "/other.tplugin.tmp");
  for (const char* name : {"hello", "other"}) {
    std::string file = work_ / (std::string(name) + ".tplugin");
    WriteFileOrDie(file, scriptPackage(name, name));
    auto r = torvane({"plugin", "install", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(torvane({name}).out, std::string(name) + "\n");
  }
  EXPECT_EQ(ReadFileOrEmpty(target), "keep");
  EXPECT_FALSE(fs::exists(work_ / "nowhere"));
}

// The file changes in place again and again while it is installed: every install either fails
// or places a package that verifies, never one the next run refuses.
TEST_F(PluginTrust, AFileChangedDuringInstallIsNeverPlacedUnverified) {
  // Large enough that each install spends a while reading and verifying it.
  std::string good = MultiPlatformPackage(
      {{"linux-amd64", "#!/bin/sh\necho big\n#" + std::string(24 << 20, 'p') + "\n"}});
  std::string file = work_ / "hello.tplugin";
  WriteFileOrDie(file, good);
  // A byte inside the encoded executable, flipped to another base64 letter and back.
  const off_t at = static_cast<off_t>(good.find("\"linux-amd64\": \"") + 2000);
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    char letters[2] = {good[at] == 'A' ? 'B' : 'A', good[at]};
    for (int i = 0; !stop; ++i) {
      (void)::pwrite(fd, &letters[i % 2], 1, at);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    (void)::pwrite(fd, &good[at], 1, at);
    ::close(fd);
  });
  int placed = 0;
  for (int round = 0; round < 12; ++round) {
    fs::remove(plugins_ + "/hello.tplugin");
    auto r = torvane({"plugin", "install", file});
    if (r.status != 0) {
      EXPECT_THAT(r.err, HasSubstr("verification failed")) << round;
      continue;
    }
    ++placed;
    EXPECT_EQ(ReadFileOrEmpty(plugins_ + "/hello.tplugin"), good) << round;
  }
  stop = true;
  flipper.join();
  RecordProperty("placed", placed);
}

}  // namespace
}  // namespace torvane::testing
