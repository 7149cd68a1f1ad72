/*
 * Checks the plugin index from its text form to the decision to accept it. Entries are written to
 * JSON and parsed back, parsing refuses flawed documents with a message that says where the flaw
 * is, and a detached signature is verified over the exact text. Freshness is a separate step: it
 * takes an index already parsed, the generation time last seen at that address and the current
 * time, all passed in, so the results do not depend on the clock. The rules for package addresses,
 * version order and plugin names are checked on their own at the end.
 */
#include "plugins/index.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "package_fixture.hpp"
#include "plugins/installer.hpp"
#include "plugins/signature.hpp"
#include "trust/signature.hpp"

namespace torvane::plugins {
namespace {

// Has the form of a SHA-256 hash, 64 lower-case hexadecimal digits. No package stands behind it,
// because parsing looks at the form alone.
const std::string kHash(64, 'a');

// The quotes and angle brackets in the third field make the round trip depend on correct JSON
// escaping.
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
  // "jq" is a prefix of the listed "jq-x", so this fails if the lookup matches less than the whole
  // name.
  EXPECT_EQ(index->Find("jq"), nullptr);
  EXPECT_TRUE(ParseIndex(WriteIndex({})));
}

// Dereferences the parse result unchecked, so the text must be a valid RFC 3339 time with date,
// clock time and offset.
DateTime at(const char* text) { return *ParseRFC3339(text); }

TEST(PluginIndex, TimesReadBackAndComeTogether) {
  // Nine fraction digits and an offset other than Z: both must come out as they went in, so a time
  // may not be rounded or converted to UTC on the way.
  IndexValidity v{at("2026-03-01T10:00:00.123456789Z"), at("2026-03-31T12:00:00+02:00")};
  std::string text = WriteIndex({entry("hello", "1.0.0")}, v);
  EXPECT_TRUE(
      text.starts_with("{\n  \"generated_at\": \"2026-03-01T10:00:00.123456789Z\",\n"
                       "  \"expires\": \"2026-03-31T12:00:00+02:00\",\n  \"plugins\": ["))
      << text;
  auto index = ParseIndex(text);
  ASSERT_TRUE(index) << index.error().Message();
  EXPECT_EQ(index->validity, v);
  // Without a validity no times are written, and their absence reads back as an empty optional,
  // not as an error.
  EXPECT_EQ(ParseIndex(WriteIndex({}))->validity, std::nullopt);

  // All rows but the first leave out "plugins" as well, and the fault in the times is still what
  // gets reported. In the last row 12:00 at +02:00 is 10:00Z, equal to generated_at, and equal is
  // not enough.
  const std::pair<std::string, std::string> bad[] = {
      {R"({"generated_at": "2026-03-01T10:00:00Z", "plugins": []})",
       "generated_at and expires come together"},
      {R"({"expires": "2026-03-01T10:00:00Z"})", "generated_at and expires come together"},
      {R"({"generated_at": "2026-03-01", "expires": "2026-03-02T10:00:00Z"})", "generated_at: "},
      {R"({"generated_at": "2026-03-01T10:00:00Z", "expires": 5})",
       "expires: expected a string, got number"},
      // The same instant written with another offset is not later.
      {R"({"generated_at": "2026-03-01T10:00:00Z", "expires": "2026-03-01T12:00:00+02:00"})",
       "expires must come after generated_at"},
  };
  for (const auto& [doc, error] : bad) {
    auto r = ParseIndex(doc);
    ASSERT_FALSE(r) << doc;
    // A prefix match, because for the date without a clock time the row gives just the member name
    // and leaves the parser's own wording open.
    EXPECT_THAT(r.error().Message(), ::testing::StartsWith("invalid plugin index: " + error))
        << doc;
  }
}

// Three rules are covered: an index may not be older than the one seen before, may not have
// expired, and may not lack its times once an index with times was seen at the same address.
TEST(PluginIndex, AnOlderExpiredOrStrippedIndexIsRefused) {
  const std::string base = "https://plugins.example";
  const DateTime now = at("2026-03-10T00:00:00Z");
  auto made = [](const char* generated, const char* expires) {
    PluginIndex index;
    index.validity = IndexValidity{at(generated), at(expires)};
    return index;
  };
  const PluginIndex current = made("2026-03-05T00:00:00Z", "2026-04-05T00:00:00Z");
  // Has no validity, as an index written without the two times would have after parsing.
  const PluginIndex old_form;
  // Times are compared as instants: 01:00 at +01:00 equals the 00:00Z of the current index and
  // passes, while a seen time half a second later refuses it. The expired row ends exactly at
  // `now`, which pins the boundary: an index is no longer valid at the moment it expires.
  struct Case {
    const char* label;
    PluginIndex index;
    std::optional<DateTime> seen;
    const char* error;  // empty: accepted
  } const cases[] = {
      {"first of its kind", current, std::nullopt, ""},
      {"newer than seen", current, at("2026-03-04T00:00:00Z"), ""},
      {"the one seen again", current, at("2026-03-05T00:00:00Z"), ""},
      {"seen with another offset", current, at("2026-03-05T01:00:00+01:00"), ""},
      {"older form, nothing seen", old_form, std::nullopt, ""},
      {"older than seen", current, at("2026-03-05T00:00:00.5Z"),
       "the plugin index at https://plugins.example was generated 2026-03-05T00:00:00Z, before "
       "the index already seen there (generated 2026-03-05T00:00:00.5Z): refusing an older index"},
      {"expired", made("2026-01-01T00:00:00Z", "2026-03-10T00:00:00Z"), std::nullopt,
       "the plugin index at https://plugins.example expired 2026-03-10T00:00:00Z"},
      {"older form after a newer one", old_form, at("2026-03-05T00:00:00Z"),
       "the plugin index at https://plugins.example has no generated_at and expires, but an "
       "index with them was seen there before"},
  };
  for (const auto& c : cases) {
    auto st = CheckIndexValidity(c.index, base, c.seen, now);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(st) << c.label << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st) << c.label;
      EXPECT_THAT(st.error().Message(), ::testing::StartsWith(c.error)) << c.label;
    }
  }
}

TEST(PluginIndex, AnyFlawRefusesTheWholeIndex) {
  // Puts the member under test second, behind a valid entry. The messages must therefore point at
  // plugins[1], and the valid first entry does not save the index.
  auto with = [](const std::string& member) {
    return "{\"plugins\": [{\"name\": \"ok\", \"version\": \"1\", \"url\": \"u\", \"sha256\": \"" +
           kHash + "\", \"size\": 1}, {" + member + "}]}";
  };
  // Leaves out name and size, so that a case can add its own without repeating a key.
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
    // Compares the whole message, so the position in the array and, where given, the plugin name
    // are fixed along with the wording.
    EXPECT_EQ(index.error().Message(), c.error) << c.text;
  }
}

TEST(PluginIndex, SignatureCoversTheExactBytes) {
  std::string text = WriteIndex({entry("hello", "1.0.0")});
  auto sig = testing::TestKey().Sign(text);
  ASSERT_TRUE(sig);
  std::string sig_text = trust::SignatureFileText(*sig);
  // 128 hexadecimal digits, two for each of 64 signature bytes, and a line end.
  ASSERT_EQ(sig_text.size(), 129u);
  auto index = VerifyIndex(text, sig_text);
  ASSERT_TRUE(index) << index.error().Message();
  EXPECT_EQ(index->signed_by, testing::TestKey().PublicKey());

  std::string upper = sig_text;
  // The cast to unsigned char is needed because toupper is undefined for negative char values. The
  // result stands for the same bytes in hexadecimal, yet it must be refused as malformed.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string what, text, sig, error;
  };
  // The added space leaves the JSON valid, so the signature is what refuses that text. Dropping
  // two digits removes one whole byte and leaves an even count, so a check for complete digit
  // pairs would not notice it.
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
  // Numeric parts compare as numbers, so 1.10 is above 1.9, rc.10 above rc.2, and 01.05 reads as
  // 1.5, above 1.4. Missing parts count as zero, a leading v and build metadata are ignored, and a
  // pre-release sorts before its release.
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
    // Swapping the arguments must flip the sign. A comparison that is not antisymmetric would
    // break sorting.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(PluginNames, OnlyFileSafeNamesAreAccepted) {
  // The last four are near misses of Windows device names: the reserved ones are con, com1 to
  // com9, lpt1 to lpt9 and nul.
  for (const char* good :
       {"hello", "jq", "a.b_c-d", "9lives", "console", "com0", "lpt10", "nuls"}) {
    EXPECT_TRUE(ValidatePluginName(good)) << good;
  }
  // Device names are refused in either letter case and also with an extension, since Windows looks
  // at the part before the first dot. The trailing dot of "tool." is dropped by Windows, so the
  // file would end up under another name.
  for (const std::string& bad :
       std::vector<std::string>{"", ".hidden", "-x", "a/b", "a b", "..", std::string(65, 'a'), "é",
                                // names Windows cannot hold as files
                                "nul", "CON", "Aux.tool", "com1", "LPT9", "prn.x.y", "tool."}) {
    EXPECT_FALSE(ValidatePluginName(bad)) << bad;
  }
}

}  // namespace
}  // namespace torvane::plugins
