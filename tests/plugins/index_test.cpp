#include "plugins/index.hpp"

#include <gtest/gtest.h>

#include <string>

#include "package_fixture.hpp"
#include "plugins/installer.hpp"
#include "plugins/signature.hpp"
#include "trust/signature.hpp"

namespace torvane::plugins {
namespace {

const std::string kHash(64, 'a');

IndexEntry entry(std::string name, std::string version) {
  return {
      std::move(name), std::move(version), "Says \"hi\" <b>", "Ann", "hello.tplugin", kHash, 42};
}

TEST(PluginIndex, WrittenIndexReadsBackTheSame) {
  std::vector<IndexEntry> entries = {entry("hello", "1.0.0"), entry("jq-x", "2.0")};
  auto index = ParseIndex(WriteIndex(entries));
  ASSERT_TRUE(index) << index.error().Message();
  EXPECT_EQ(index->plugins, entries);
  ASSERT_NE(index->Find("jq-x"), nullptr);
  EXPECT_EQ(index->Find("jq"), nullptr);
  EXPECT_TRUE(ParseIndex(WriteIndex({})));
}

TEST(PluginIndex, AnyFlawRefusesTheWholeIndex) {
  auto with = [](const std::string& member) {
    return "{\"plugins\": [{\"name\": \"ok\", \"version\": \"1\", \"url\": \"u\", \"sha256\": \"" +
           kHash + "\", \"size\": 1}, {" + member + "}]}";
  };
  const std::string good = "\"version\": \"1\", \"url\": \"u\", \"sha256\": \"" + kHash + "\"";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"[]", "invalid plugin index: expected an object"},
      {"{\"plugins\": {}}", "invalid plugin index: plugins: expected an array"},
      {with("\"name\": \"../x\", " + good),
       "invalid plugin index: plugins[1]: invalid plugin name '../x': it must start with a "
       "letter or a digit"},
      {with("\"name\": \"x\", \"url\": \"u\", \"sha256\": \"" + kHash + "\""),
       "invalid plugin index: plugins[1] (x): version is required"},
      {with("\"name\": \"x\", \"version\": \"1\", \"url\": \"u\", \"sha256\": \"" +
            std::string(64, 'A') + "\""),
       "invalid plugin index: plugins[1] (x): sha256 must be 64 lower-case hexadecimal digits"},
      {with("\"name\": \"x\", \"size\": -1, " + good),
       "invalid plugin index: plugins[1].size: expected a whole number of bytes"},
      {with("\"name\": \"x\", \"size\": \"1\", " + good),
       "invalid plugin index: plugins[1].size: expected a whole number of bytes"},
      {with("\"name\": 7"), "invalid plugin index: plugins[1].name: expected a string, got number"},
      {with("\"name\": \"ok\", " + good), "invalid plugin index: plugin ok is listed twice"},
  };
  for (const auto& c : cases) {
    auto index = ParseIndex(c.text);
    ASSERT_FALSE(index) << c.text;
    EXPECT_EQ(index.error().Message(), c.error) << c.text;
  }
}

TEST(PluginIndex, SignatureCoversTheExactBytes) {
  std::string text = WriteIndex({entry("hello", "1.0.0")});
  auto sig = testing::TestKey().Sign(text);
  ASSERT_TRUE(sig);
  std::string sig_text = trust::SignatureFileText(*sig);
  ASSERT_EQ(sig_text.size(), 129u);
  auto index = VerifyIndex(text, sig_text);
  ASSERT_TRUE(index) << index.error().Message();
  EXPECT_EQ(index->signed_by, testing::TestKey().PublicKey());

  std::string upper = sig_text;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string what, text, sig, error;
  };
  const Case cases[] = {
      {"one more space", text + " ", sig_text,
       "plugin index signature verification failed (invalid or tampered)"},
      {"no line end is fine", text, sig_text.substr(0, 128), ""},
      {"upper case", text, upper,
       "plugin index signature is malformed: expected 128 lower-case hexadecimal digits"},
      {"short", text, sig_text.substr(2),
       "plugin index signature is malformed: expected 128 lower-case hexadecimal digits"},
      {"empty", text, "",
       "plugin index signature is malformed: expected 128 lower-case hexadecimal digits"},
  };
  for (const auto& c : cases) {
    auto got = VerifyIndex(c.text, c.sig);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error().Message(), c.error) << c.what;
    }
  }
}

TEST(PluginIndex, PackageAddressesResolveAgainstTheBase) {
  EXPECT_EQ(ResolvePackageURL("https://h/p", "a.tplugin"), "https://h/p/a.tplugin");
  EXPECT_EQ(ResolvePackageURL("https://h/p", "/a.tplugin"), "https://h/p/a.tplugin");
  EXPECT_EQ(ResolvePackageURL("https://h/p", "https://cdn/a.tplugin"), "https://cdn/a.tplugin");
}

TEST(Versions, CompareByPartsWithPreReleasesFirst) {
  struct Case {
    std::string a, b;
    int order;
  };
  const Case cases[] = {
      {"1.0.0", "1.0.0", 0},
      {"1.10.0", "1.9.0", 1},
      {"1.0", "1.0.0", 0},
      {"v2.0.0", "1.99", 1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-rc.2", "1.0.0-rc.10", -1},
      {"1.0.0-alpha", "1.0.0-beta", -1},
      {"1.0.0+build.7", "1.0.0", 0},
      {"1.0.1", "1.0.0-rc", 1},
      {"2024.01.05", "2024.1.4", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(PluginNames, OnlyFileSafeNamesAreAccepted) {
  for (const char* good : {"hello", "jq", "a.b_c-d", "9lives"}) {
    EXPECT_TRUE(ValidatePluginName(good)) << good;
  }
  for (const std::string& bad : std::vector<std::string>{"", ".hidden", "-x", "a/b", "a b", "..",
                                                         std::string(65, 'a'), "é"}) {
    EXPECT_FALSE(ValidatePluginName(bad)) << bad;
  }
}

}  // namespace
}  // namespace torvane::plugins
