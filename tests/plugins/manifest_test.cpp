/*
 * Pins down the two directions between a plugin manifest and its JSON text. Writing must give one
 * exact byte form, because a package's signed message begins with the manifest as MarshalManifest
 * writes it. Reading is lenient about member order, letter case, nulls and unknown members, but a
 * wrong type or bad base64 fails the whole package. The reading tests therefore compare the signed
 * message with a freshly written manifest, which ties both halves together.
 */
#include "plugins/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/assert.hpp"

namespace torvane::plugins {
namespace {

// Gives the members values that show up mistakes in writing: characters to escape, a non-ASCII
// letter, a second command without aliases, and platforms and hashes in unsorted order.
PluginManifest fullManifest() {
  PluginManifest m;
  m.name = "jq";
  m.version = "1.7.1";
  m.description = "JSON processor <fast> & \"small\" — café\n";
  m.author = "Ada";
  m.commands = std::vector<Command>{{"jq", "Run jq", "jq <filter>", {"jqq", "j"}},
                                    {"jq-fmt", "Format", "", {}}};
  m.is_core = true;
  m.created_at = *ParseRFC3339("2024-05-01T10:20:30.25+02:00");
  m.build_info = {"1.7.1", "deadbeef"};
  m.platforms = std::vector<std::string>{"windows-amd64", "linux-amd64"};
  // One hash belongs to a platform that is not in the list above; writing does not compare the
  // two.
  m.payload_hash = {{"windows-amd64", "bb"}, {"linux-amd64", "aa"}, {"darwin-arm64", "cc"}};
  m.payload_hash_legacy = "dd";
  return m;
}

TEST(MarshalManifest, WritesTheCanonicalFormByteForByte) {
  const std::string want = R"({
  "name": "jq",
  "version": "1.7.1",
  "description": "JSON processor \u003cfast\u003e \u0026 \"small\" — café\n",
  "author": "Ada",
  "commands": [
    {
      "name": "jq",
      "description": "Run jq",
      "usage": "jq \u003cfilter\u003e",
      "aliases": [
        "jqq",
        "j"
      ]
    },
    {
      "name": "jq-fmt",
      "description": "Format",
      "usage": ""
    }
  ],
  "is_core": true,
  "created_at": "2024-05-01T10:20:30.25+02:00",
  "build_info": {
    "version": "1.7.1",
    "commit": "deadbeef"
  },
  "platforms": [
    "windows-amd64",
    "linux-amd64"
  ],
  "payload_hash": {
    "darwin-arm64": "cc",
    "linux-amd64": "aa",
    "windows-amd64": "bb"
  },
  "payload_hash_legacy": "dd"
})";
  auto got = MarshalManifest(fullManifest());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, want);
}

TEST(MarshalManifest, NullAndEmptyListsAndOmittedMembers) {
  PluginManifest m;
  // Unset lists are written as null, whereas the two hash members are left out. The default time
  // is the first day of year 1.
  const std::string zero = R"({
  "name": "",
  "version": "",
  "description": "",
  "author": "",
  "commands": null,
  "is_core": false,
  "created_at": "0001-01-01T00:00:00Z",
  "build_info": {
    "version": "",
    "commit": ""
  },
  "platforms": null
})";
  EXPECT_EQ(*MarshalManifest(m), zero);
  // A list that is set but empty must be written as [] and stay distinct from null, since the two
  // give different signed bytes.
  m.commands.emplace();
  m.platforms.emplace();
  std::string empty = *MarshalManifest(m);
  EXPECT_NE(empty.find("\"commands\": [],\n"), std::string::npos) << empty;
  // No comma follows here because platforms is the last member when the hashes are left out.
  EXPECT_NE(empty.find("\"platforms\": []\n"), std::string::npos) << empty;
}

TEST(MarshalManifest, EscapesControlsSeparatorsAndInvalidUtf8) {
  PluginManifest m;
  m.description = "a\x01\b\f\r\t\\ \xe2\x80\xa8\xe2\x80\xa9 \xff\xc3";
  std::string got = *MarshalManifest(m);
  EXPECT_NE(got.find(R"("description": "a\u0001\b\f\r\t\\ \u2028\u2029 \ufffd\ufffd",)"),
            std::string::npos)
      << got;
}

TEST(UnmarshalPackage, FollowsTheMemberRules) {
  // Reordered members, unknown members, a duplicate (last wins), another letter case, nulls.
  const std::string text = R"({"signature":"00","Manifest":{
      "extra": {"deep": [1, 2, {"x": null}]},
      "version": "0.1", "NAME": "upper", "name": "first", "name": "last",
      "description": null, "commands": [{"Name": "go", "aliases": null}, null],
      "platforms": [], "is_core": null, "created_at": "2024-01-02T03:04:05.5-07:00",
      "payload_hash": {"b": "2", "a": "1", "a": "3"}},
    "unknown": true, "payload": null})";
  auto pkg = UnmarshalPackage(text);
  ASSERT_TRUE(pkg) << pkg.error().Message();
  const PluginManifest& m = pkg->manifest;
  // "NAME" matches name too, so three values compete and the last one read wins.
  EXPECT_EQ(m.name, "last");
  EXPECT_EQ(m.version, "0.1");
  // A null leaves the member at its default instead of failing.
  EXPECT_EQ(m.description, "");
  ASSERT_HAS_VALUE(m.commands);
  const auto& commands = *m.commands;
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].name, "go");
  // A null element still takes its place in the list, as a default command.
  EXPECT_EQ(commands[1], Command{});
  ASSERT_HAS_VALUE(m.platforms);
  // The empty list is kept as set, so writing it again gives [] and not null.
  EXPECT_TRUE(m.platforms->empty());
  EXPECT_FALSE(m.is_core);
  EXPECT_EQ(FormatRFC3339(m.created_at), "2024-01-02T03:04:05.5-07:00");
  EXPECT_EQ(m.payload_hash, (std::map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));
  EXPECT_EQ(pkg->signature, "00");
  EXPECT_FALSE(pkg->MultiPlatform());
  EXPECT_TRUE(pkg->payload.empty());
  // The signed message starts with the canonical manifest, then the (empty) executable.
  EXPECT_EQ(pkg->signed_message, *MarshalManifest(m));
}

TEST(UnmarshalPackage, DecodesExecutablesIntoTheSignedMessage) {
  // The keys are out of order in the text, so the signed message below shows the sorting: a-key
  // gives 11, the null m-key adds nothing and z-key gives 22, together 1122.
  const std::string text = R"({"manifest": {"name": "x"},
    "payloads": {"z-key": "MjI=", "a-key": "MTE=", "m-key": null},
    "payload": "c2luZ2xl"})";
  auto pkg = UnmarshalPackage(text);
  ASSERT_TRUE(pkg) << pkg.error().Message();
  ASSERT_TRUE(pkg->MultiPlatform());
  EXPECT_EQ(pkg->payloads.at("a-key"), "11");
  EXPECT_EQ(pkg->payloads.at("z-key"), "22");
  EXPECT_EQ(pkg->payloads.at("m-key"), "");
  EXPECT_EQ(pkg->payload, "single");
  // Platform executables in byte-wise key order; the single executable is not signed here.
  EXPECT_EQ(pkg->signed_message, *MarshalManifest(pkg->manifest) + "1122");
}

TEST(UnmarshalPackage, LineBreaksInsideBase64AreIgnored) {
  // In this raw string the \r and \n are JSON escapes; they become real line breaks before the
  // base64 is decoded.
  auto pkg = UnmarshalPackage(R"({"payload": "c2lu\r\nZ2xl\n"})");
  ASSERT_TRUE(pkg) << pkg.error().Message();
  EXPECT_EQ(pkg->payload, "single");
  // Found by fuzzing: short strings with line breaks, each decoded from its own copy (the
  // copies once pointed at a reused local, so every executable read as the last one).
  pkg = UnmarshalPackage(R"({"payloads": {"a": "MT\nEx", "b": "Mj\nIy", "c": "Mz\r\nMz"}})");
  ASSERT_TRUE(pkg) << pkg.error().Message();
  // Three different results are needed: with equal payloads, a mix-up between the entries would go
  // unseen.
  EXPECT_EQ(pkg->payloads.at("a"), "111");
  EXPECT_EQ(pkg->payloads.at("b"), "222");
  EXPECT_EQ(pkg->payloads.at("c"), "333");
}

TEST(UnmarshalPackage, FailsTheWholeReadWithItsPrefix) {
  // The list goes from broken JSON through wrong types to bad base64. "Zm9" lacks its padding, and
  // "Zh==" is padded but leaves non-zero bits after its single byte, so the decoder must be strict
  // about both. A date without a time is refused too.
  for (const char* text : {
           "",
           "{",
           "[]",
           R"({"manifest": []})",
           R"({"manifest": {"name": 5}})",
           R"({"manifest": {"is_core": "true"}})",
           R"({"manifest": {"commands": {}}})",
           R"({"manifest": {"commands": [{"aliases": "a"}]}})",
           R"({"manifest": {"platforms": [1]}})",
           R"({"manifest": {"created_at": "2024-05-01"}})",
           R"({"manifest": {"created_at": 0}})",
           R"({"manifest": {"payload_hash": {"a": 1}}})",
           R"({"manifest": {"build_info": "x"}})",
           R"({"payloads": {"a": "Zm9"}})",
           R"({"payloads": {"a": "Zh=="}})",
           R"({"payloads": []})",
           R"({"payload": "Zm9v!"})",
           R"({"payload": 12})",
           R"({"signature": 12})",
       }) {
    auto pkg = UnmarshalPackage(text);
    ASSERT_FALSE(pkg) << text;
    // Just the prefix is compared, so the detail after it may change freely.
    EXPECT_TRUE(pkg.error().Message().starts_with("failed to unmarshal package: "))
        << pkg.error().Message();
  }
}

TEST(UnmarshalPackage, NullDocumentIsTheZeroPackage) {
  // A bare null is accepted as a package with default values, unlike the empty text and the array
  // refused above.
  auto pkg = UnmarshalPackage("null");
  ASSERT_TRUE(pkg) << pkg.error().Message();
  EXPECT_EQ(pkg->manifest, PluginManifest{});
  EXPECT_FALSE(pkg->MultiPlatform());
}

}  // namespace
}  // namespace torvane::plugins
