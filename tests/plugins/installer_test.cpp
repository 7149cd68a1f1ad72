#include "plugins/installer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "package_fixture.hpp"

namespace torvane::plugins {
namespace {

using ::testing::HasSubstr;
using testing::MultiPlatformPackage;
using testing::SampleManifest;

// Long words and platform keys live outside the string objects, so a view that outlives the
// list it points into reads freed memory here.
const std::string kLongKey = "linux-" + std::string(40, 'x');
const std::string kLongWord = "word-" + std::string(40, 'w');

struct RulesCase {
  const char* label;
  std::function<void(PluginManifest&)> change;
  const char* error;  // empty: the manifest passes
};

TEST(CheckManifestRulesTest, AppliesEveryRuleToTheListsItReads) {
  const RulesCase cases[] = {
      {"sample", [](PluginManifest&) {}, ""},
      {"long platform keys",
       [](PluginManifest& m) { m.platforms = {{kLongKey, "linux-amd64", kLongKey + "2"}}; }, ""},
      {"long command words",
       [](PluginManifest& m) {
         m.commands = {{{kLongWord.substr(0, 60), "", "", {kLongWord.substr(0, 50) + "-a"}}}};
       },
       ""},
      {"no lists", [](PluginManifest& m) { m.commands.reset(), m.platforms.reset(); }, ""},
      {"bad listed platform", [](PluginManifest& m) { m.platforms = {{kLongKey, "Linux-amd64"}}; },
       "invalid platform key 'Linux-amd64'"},
      {"bad payload key", [](PluginManifest& m) { m.payload_hash = {{"linux", "00"}}; },
       "invalid platform key 'linux'"},
      {"alias repeats a command",
       [](PluginManifest& m) {
         m.commands = {{{kLongWord, "", "", {}}, {"other", "", "", {kLongWord}}}};
       },
       "is used twice"},
      {"word with a slash", [](PluginManifest& m) { m.commands = {{{"a/b", "", "", {}}}}; },
       "invalid command word 'a/b'"},
      {"word starting with a dash", [](PluginManifest& m) { m.commands = {{{"x", "", "", {"-x"}}}}; },
       "invalid command word '-x'"},
      {"name with a path", [](PluginManifest& m) { m.name = "../../tmp/x"; },
       "invalid plugin name '../../tmp/x'"},
      {"version with a space", [](PluginManifest& m) { m.version = "1 0"; }, "invalid version"},
  };
  for (const auto& c : cases) {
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

TEST(CheckPackageTest, ChecksTheRulesOfASignedPackage) {
  PluginManifest m = SampleManifest();
  m.platforms = {{kLongKey}};
  auto good = CheckPackage(MultiPlatformPackage({{kLongKey, "payload"}}, m));
  ASSERT_TRUE(good) << good.error().Message();
  EXPECT_EQ(good->package.manifest.platforms, m.platforms);

  m.platforms = {{kLongKey, "LINUX-x"}};
  auto bad = CheckPackage(MultiPlatformPackage({{kLongKey, "payload"}}, m));
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Message(), HasSubstr("invalid manifest: invalid platform key 'LINUX-x'"));
}

}  // namespace
}  // namespace torvane::plugins
