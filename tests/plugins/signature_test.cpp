/*
 * Checks that ExtractPackage accepts a package only when a trusted key signed its canonical
 * message and its payload hashes hold, and pins the error it gives otherwise. Most tests take
 * package text from the fixture, alter it with replaceOnce and compare errorOf with an exact
 * message. An edit made after signing is expected to fail at the signature, so tests aimed at the
 * hash checks behind it sign the faulty manifest itself with SignExactly. ValidateManifest is
 * tested apart, on an unsigned package in memory.
 */
#include "plugins/signature.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/base64.hpp"
#include "package_fixture.hpp"
#include "trust/crypto.hpp"
#include "trust/keys.hpp"

namespace torvane::plugins {
namespace {

using testing::MultiPlatformPackage;
using testing::SampleManifest;
using testing::SignExactly;
using testing::SinglePackage;

// The literal is split after \x7f because a hex escape takes in every hex digit that follows, and
// the E of ELF is one. Being a std::map, this iterates darwin-arm64 first although linux-amd64 is
// written first.
const std::map<std::string, std::string> kTwo = {{"linux-amd64",
                                                  "\x7f"
                                                  "ELF-linux"},
                                                 {"darwin-arm64", "macho-darwin"}};

// Replaces the first match only. A missing `from` fails the test but still returns the text
// unchanged, so an edit that did not take cannot go unnoticed.
std::string replaceOnce(std::string s, const std::string& from, const std::string& to) {
  auto pos = s.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) s.replace(pos, from.size(), to);
  return s;
}

// Success becomes the text "(verified)", so a case table can compare both outcomes as plain
// strings.
std::string errorOf(const std::string& text) {
  auto pkg = ExtractPackage(text);
  return pkg ? std::string("(verified)") : pkg.error().Message();
}

// The test build trusts its first key and a second one; verification names the key that signed.
TEST(ExtractPackage, AnyTrustedKeyVerifiesAndIsNamed) {
  auto keys = trust::GetEmbeddedPublicKeys();
  ASSERT_TRUE(keys) << keys.error().Message();
  ASSERT_EQ(keys->size(), 2u);
  auto second = tplugin::SigningKey::Load(TORVANE_SECOND_SIGNING_KEY);
  ASSERT_TRUE(second) << second.error().Message();
  // The cases below pick the expected signer by position, so the order of the embedded keys
  // matters here and not just their number.
  EXPECT_EQ((*keys)[1], second->PublicKey());
  // A key generated at run time is not among the embedded ones, so it plays the untrusted signer.
  auto third = tplugin::SigningKey::Generate();
  ASSERT_TRUE(third);

  struct Case {
    const tplugin::SigningKey* key;
    std::string signer;  // empty: refused
  };
  const Case cases[] = {{&testing::TestKey(), (*keys)[0]}, {&*second, (*keys)[1]}, {&*third, ""}};
  for (const auto& c : cases) {
    tplugin::PackageContents contents{SampleManifest(), kTwo, {}};
    auto text = tplugin::BuildPackage(std::move(contents), *c.key);
    ASSERT_TRUE(text);
    auto pkg = ExtractPackage(*text);
    if (c.signer.empty()) {
      // Intact, and signed by the key the package names: that key is what is wrong.
      ASSERT_FALSE(pkg);
      EXPECT_EQ(pkg.error().Message(),
                "plugin signature verification failed: the package is signed by key " +
                    trust::KeyId(c.key->PublicKey()) + ", which this build does not trust");
      EXPECT_FALSE(pkg.error().Hint().empty());
      // Changed after signing, it is tampered with, whoever it names.
      std::string changed = *text;
      // Puts a 9 after the opening quote, so 1.0.0 reads 91.0.0. The JSON stays well formed, which
      // leaves the signature to object.
      changed.replace(changed.find("\"version\": \""), 12, "\"version\": \"9");
      EXPECT_EQ(errorOf(changed),
                "plugin signature verification failed (invalid or tampered package)");
      auto named = *UnmarshalPackage(*text);
      std::string claims_trusted = *text;
      // Swaps the 64 hex digits of the claimed signer for those of the first trusted key. The
      // signature still comes from the third key, so the claim alone must not help, and the error
      // becomes the one for tampering.
      claims_trusted.replace(claims_trusted.find(named.claimed_signer), 64,
                             trust::HexEncode((*keys)[0]));
      EXPECT_EQ(errorOf(claims_trusted),
                "plugin signature verification failed (invalid or tampered package)");
    } else {
      ASSERT_TRUE(pkg) << pkg.error().Message();
      EXPECT_EQ(pkg->signed_by, c.signer);
    }
  }
}

TEST(ExtractPackage, VerifiesBothLayouts) {
  auto multi = ExtractPackage(MultiPlatformPackage(kTwo));
  ASSERT_TRUE(multi) << multi.error().Message();
  // Payloads come back as raw bytes, not as the Base64 text the file holds.
  EXPECT_EQ(multi->payloads.at("linux-amd64"), kTwo.at("linux-amd64"));
  // SampleManifest sets no hashes; this one was filled in when the package was built.
  EXPECT_EQ(multi->manifest.payload_hash.at("darwin-arm64"), trust::Sha256Hex("macho-darwin"));
  auto single = ExtractPackage(SinglePackage("#!/bin/sh\necho hi\n"));
  ASSERT_TRUE(single) << single.error().Message();
  EXPECT_EQ(single->payload, "#!/bin/sh\necho hi\n");
}

TEST(ExtractPackage, SignatureCoversTheCanonicalFormNotTheFileBytes) {
  std::string text = MultiPlatformPackage(kTwo);
  // Another member order, other spacing and unknown members keep the values, so it verifies.
  auto pkg = *UnmarshalPackage(text);
  // The platforms stand in the opposite order to the sorted one, and the "signer" member is left
  // out altogether. Neither may affect verification.
  std::string reordered = "{\"unknown\":[1,{\"a\":null}],\"signature\":\"" + pkg.signature +
                          "\",\"payloads\":{\"linux-amd64\":\"" +
                          Base64Encode(kTwo.at("linux-amd64")) + "\",\"darwin-arm64\":\"" +
                          Base64Encode(kTwo.at("darwin-arm64")) +
                          "\"},\"manifest\":" + *MarshalManifest(pkg.manifest) + "}";
  // Compact the manifest and add a member inside it.
  reordered = replaceOnce(reordered, "{\n  \"name\"", "{\"x-extra\": 1,\"name\"");
  EXPECT_EQ(errorOf(reordered), "(verified)");
  // commands [] and null are different manifests.
  auto with_empty = SampleManifest();
  with_empty.commands.emplace();
  with_empty.is_core = true;
  std::string text2 = SinglePackage("x", with_empty);
  EXPECT_EQ(errorOf(text2), "(verified)");
  EXPECT_EQ(errorOf(replaceOnce(text2, "\"commands\": []", "\"commands\": null")),
            "plugin signature verification failed (invalid or tampered package)");
}

TEST(ExtractPackage, MessageOrdersPlatformsByteWise) {
  // Signed over the key that sorts first, whatever the order in the file: re-sign a message
  // with the other order and it must fail.
  auto m = SampleManifest();
  // SignExactly fills in no hashes, so they are set here. The package must verify first, or the
  // failure expected below would prove nothing about order.
  for (const auto& [k, v] : kTwo) m.payload_hash[k] = trust::Sha256Hex(v);
  std::string good = SignExactly(m, kTwo, "");
  EXPECT_EQ(errorOf(good), "(verified)");
  // Joins the canonical manifest and the same payload bytes with linux-amd64 first, where the
  // sorted order puts darwin-arm64 first. The key is the trusted one, so order is what makes this
  // signature wrong.
  std::string wrong_order = *MarshalManifest(m) + kTwo.at("linux-amd64") + kTwo.at("darwin-arm64");
  std::string sig = trust::HexEncode(*testing::TestKey().Sign(wrong_order));
  auto pkg = *UnmarshalPackage(good);
  EXPECT_EQ(errorOf(replaceOnce(good, pkg.signature, sig)),
            "plugin signature verification failed (invalid or tampered package)");
}

TEST(ExtractPackage, EdgeCasesOfTheFormat) {
  auto m = SampleManifest();
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  auto hashed = m;
  hashed.payload_hash = {{"linux-amd64", trust::Sha256Hex("L")}};
  auto upper = m;
  upper.payload_hash = {{"linux-amd64", trust::HexEncode(std::string(32, '\xab'))}};
  // The upper-case hash is signed as it stands, so the signature holds and the refusal has to come
  // from the hash comparison, which is case-sensitive.
  std::string upper_hash = trust::Sha256Hex("L");
  for (auto& ch : upper_hash) ch = static_cast<char>(std::toupper(ch));
  upper.payload_hash = {{"linux-amd64", upper_hash}};
  auto legacy = m;
  legacy.payload_hash_legacy = trust::Sha256Hex("S");
  // This manifest has no legacy hash. If the single payload added below were checked as in the
  // older layout, the case would end in "empty expected hash" instead of verifying.
  std::string with_both = SignExactly(hashed, {{"linux-amd64", "L"}}, "");
  // A single "payload" next to non-empty "payloads" is neither signed nor checked.
  with_both =
      replaceOnce(with_both, "\"signature\"", "\"payload\": \"Z2FyYmFnZQ==\", \"signature\"");
  // The cases rebuild this package and look for this signature in it, so signing the same manifest
  // twice must give the same digits. It has 128 of them: dropping one leaves an odd count that
  // cannot be decoded, while dropping two decodes to 63 bytes and fails as a signature.
  std::string valid_sig = UnmarshalPackage(SignExactly(m, {}, ""))->signature;
  std::vector<Case> cases = {
      {"both layouts", with_both, "(verified)"},
      {"older layout without a hash", SignExactly(m, {}, ""),
       "payload hash verification failed: empty expected hash"},
      {"older layout", SignExactly(legacy, {}, "S"), "(verified)"},
      {"missing hash", SignExactly(hashed, {{"linux-amd64", "L"}, {"mac", "M"}}, ""),
       "missing hash for platform mac"},
      {"hash without payload is ignored", SignExactly(hashed, {{"linux-amd64", "L"}}, ""),
       "(verified)"},
      {"upper-case hash", SignExactly(upper, {{"linux-amd64", "L"}}, ""),
       "payload hash verification failed for linux-amd64: hash mismatch: expected " + upper_hash +
           ", got " + trust::Sha256Hex("L")},
      {"127-digit signature", replaceOnce(SignExactly(m, {}, ""), valid_sig, valid_sig.substr(1)),
       "invalid signature format: odd length hex string"},
      {"126-digit signature", replaceOnce(SignExactly(m, {}, ""), valid_sig, valid_sig.substr(2)),
       "plugin signature verification failed (invalid or tampered package)"},
      {"non-hex signature", replaceOnce(SignExactly(m, {}, ""), valid_sig, "zz"),
       "invalid signature format: invalid byte: U+007A 'z'"},
      {"upper-case signature digits",
       [&] {
         // Signature digits are decoded to bytes before use, so unlike those of a payload hash
         // their case does not matter. The package carries a correct legacy hash so that it can
         // verify to the end.
         std::string text = SignExactly(legacy, {}, "S");
         std::string sig = UnmarshalPackage(text)->signature;
         std::string up = sig;
         for (auto& ch : up) ch = static_cast<char>(std::toupper(ch));
         return replaceOnce(text, sig, up);
       }(),
       "(verified)"},
      {"not JSON", "{", "failed to unmarshal package: "},
  };
  for (const auto& c : cases) {
    std::string got = errorOf(c.text);
    // An expected text ending in a colon and a space is only a prefix, because the parser's own
    // detail follows it.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.error)) << c.what << ": " << got;
    } else {
      EXPECT_EQ(got, c.error) << c.what;
    }
  }
}

TEST(ExtractPackage, UnicodeIsSignedRawAndHtmlCharactersEscaped) {
  auto m = SampleManifest();
  m.description = "café <b> & co";
  std::string text = SinglePackage("x", m);
  EXPECT_EQ(errorOf(text), "(verified)");
  EXPECT_NE(text.find("café \\u003cb\\u003e \\u0026 co"), std::string::npos);
  // The same text spelled with plain "<" in the file reads to the same value and verifies.
  EXPECT_EQ(errorOf(replaceOnce(text, "\\u003cb\\u003e", "<b>")), "(verified)");
  // "é" escaped differently is still the same value.
  EXPECT_EQ(errorOf(replaceOnce(text, "café", "caf\\u00e9")), "(verified)");
}

TEST(ExtractPackage, EveryFlippedByteIsRejected) {
  // No member holds its zero value, so that renaming any member changes a value too.
  auto m = SampleManifest();
  // With is_core left false, a flipped byte in the member's name would turn it into an unknown
  // member, which is ignored, and the default false would still verify.
  m.is_core = true;
  const std::string text = MultiPlatformPackage({{"linux-amd64",
                                                  "\x7f"
                                                  "ELF\x01\x02payload"},
                                                 {"windows-amd64", "MZ-windows-payload"}},
                                                m);
  ASSERT_EQ(errorOf(text), "(verified)");
  // The "signer" member only names the key for the error of a package that fails; it is not
  // signed, so changing it changes nothing else.
  const size_t signer_at = text.find("\"signer\"");
  ASSERT_NE(signer_at, std::string::npos);
  const size_t signer_end = text.find('\n', signer_at);
  for (size_t i = 0; i < text.size(); ++i) {
    std::string bad = text;
    // Flipping the lowest bit damages structure as well as values: a space (0x20) becomes '!' and
    // a newline (0x0a) becomes 0x0b, neither of which is JSON whitespace.
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    // Runs before the skip below, so flips within the signer line are still parsed even though
    // their outcome is not judged.
    auto pkg = ExtractPackage(bad);
    if (i >= signer_at && i < signer_end) continue;
    EXPECT_FALSE(pkg) << "byte " << i << " ('" << text[i] << "') flipped still verifies";
  }
}

TEST(ExtractPackage, TamperingReportsTheSignature) {
  const std::string text = MultiPlatformPackage(kTwo);
  auto pkg = *UnmarshalPackage(text);
  const std::string sig_fail = "plugin signature verification failed (invalid or tampered package)";
  std::string flipped_payload = kTwo.at("linux-amd64");
  // Index 3 is the F of ELF, 0x46, which becomes 0x06.
  flipped_payload[3] ^= 0x40;
  std::string flipped_hash = pkg.manifest.payload_hash.at("darwin-arm64");
  // Choosing between '0' and '1' makes sure the digit changes and stays valid hex, so the value is
  // wrong but not its format.
  flipped_hash[10] = flipped_hash[10] == '0' ? '1' : '0';
  std::string flipped_sig = pkg.signature;
  flipped_sig[0] = flipped_sig[0] == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string from, to;
  };
  for (const auto& c : std::vector<Case>{
           {"payload", Base64Encode(kTwo.at("linux-amd64")), Base64Encode(flipped_payload)},
           {"hash", pkg.manifest.payload_hash.at("darwin-arm64"), flipped_hash},
           {"signature", pkg.signature, flipped_sig},
           {"manifest value", "\"Says hello\"", "\"Says hellp\""},
           {"created_at", "2024-05-01T10:20:30Z", "2024-05-01T10:20:31Z"},
           {"is_core", "\"is_core\": false", "\"is_core\": true"},
       }) {
    // The payload and hash cases each make the two disagree, yet the signature error is expected:
    // it is reported ahead of any hash mismatch.
    EXPECT_EQ(errorOf(replaceOnce(text, c.from, c.to)), sig_fail) << c.what;
  }
}

TEST(ValidateManifest, ChecksTheRequiredMembersInOrder) {
  struct Case {
    std::function<void(PluginManifest&)> change;
    std::string error;
  };
  // An empty error means the manifest is valid. The cases that clear two members pin the order:
  // with name and version both empty the name is reported, with version and author both empty the
  // version.
  for (const auto& c : std::vector<Case>{
           {[](PluginManifest&) {}, ""},
           {[](PluginManifest& m) {
              m.name.clear();
              m.version.clear();
            },
            "plugin name is required"},
           {[](PluginManifest& m) {
              m.version.clear();
              m.author.clear();
            },
            "plugin version is required"},
           {[](PluginManifest& m) { m.author.clear(); }, "plugin author is required"},
           {[](PluginManifest& m) { m.commands.reset(); },
            "non-core plugins must define at least one command"},
           {[](PluginManifest& m) { m.commands.emplace(); },
            "non-core plugins must define at least one command"},
           {[](PluginManifest& m) {
              // A core plugin may have no command list at all, whereas a missing list and an empty
              // one are refused alike for other plugins.
              m.commands.reset();
              m.is_core = true;
            },
            ""},
           {[](PluginManifest& m) { m.is_core = true; }, ""},
       }) {
    // Each case changes a fresh valid manifest. The package has neither payload nor signature,
    // since this check does not need them.
    PluginPackage p;
    p.manifest = SampleManifest();
    c.change(p.manifest);
    auto st = ValidateManifest(p);
    EXPECT_EQ(st ? std::string() : st.error().Message(), c.error);
  }
}

TEST(ExtractPackage, LargeMultiPlatformPackageVerifies) {
  // Large enough for the parallel decoding and hashing paths.
  std::map<std::string, std::string> big;
  for (int i = 0; i < 3; ++i) {
    std::string bytes(3 << 20, '\0');
    // Mixing in i makes the three payloads differ: at j = 1 the values are 31 >> 3 = 3 for os0 and
    // 32 >> 3 = 4 for os1. The replacement below relies on this to hit the second executable and
    // no other.
    for (size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<char>((j * 31 + i) >> 3);
    big["os" + std::to_string(i) + "-amd64"] = bytes;
  }
  std::string text = MultiPlatformPackage(big);
  auto pkg = ExtractPackage(text);
  ASSERT_TRUE(pkg) << pkg.error().Message();
  // Compared with == inside EXPECT_TRUE, so a mismatch names the platform instead of printing two
  // 3 MiB strings.
  for (const auto& [k, v] : big) EXPECT_TRUE(pkg->payloads.at(k) == v) << k;
  // One flipped byte deep inside the second executable.
  std::string b64 = Base64Encode(big.at("os1-amd64"));
  std::string bad = b64;
  // Both letters belong to the Base64 alphabet and the middle is far from any padding, so the text
  // still decodes and the signature has to catch the change.
  bad[b64.size() / 2] = bad[b64.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(errorOf(replaceOnce(text, b64, bad)),
            "plugin signature verification failed (invalid or tampered package)");
}

}  // namespace
}  // namespace torvane::plugins
