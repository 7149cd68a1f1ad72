/*
 * Tests how hex text is decoded into public keys, and how signatures and payload hashes are
 * checked against what is expected. Failures are compared by message, so a change of wording in
 * the code under test shows up here. Keys and signatures come from the fixture's TestKey, which
 * must also be the key embedded in the build under test.
 */
#include "trust/signature.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_fixture.hpp"
#include "trust/crypto.hpp"
#include "trust/keys.hpp"

namespace torvane::trust {
namespace {

TEST(EmbeddedKey, DecodesAndRejectsBadKeys) {
  auto key = GetEmbeddedPublicKey();
  ASSERT_TRUE(key) << key.error().Message();
  EXPECT_EQ(*key, testing::TestKey().PublicKey());
  EXPECT_EQ(DecodePublicKey("").error().Message(), "no embedded public key configured");
  // Only the start is compared, as the rest is the decoder's own detail. "abcd" below is good hex
  // but gives just two bytes, hence the size error.
  EXPECT_TRUE(DecodePublicKey("zz").error().Message().starts_with("invalid embedded public key: "));
  EXPECT_EQ(DecodePublicKey("abcd").error().Message(), "invalid embedded public key size");
}

TEST(EmbeddedKey, ListsOfKeysDecodeInOrderAndFailOnAnyBadKey) {
  // 64 hex digits make 32 bytes; the capital B covers upper-case input.
  const std::string a(64, 'a');
  const std::string b(64, 'B');
  struct Case {
    std::string list;
    std::vector<std::string> keys;  // empty: fails
    std::string error;
  };
  // Spaces around an entry are ignored. A trailing comma leaves an empty entry, which fails the
  // whole list although the first key is good.
  const Case cases[] = {
      {a, {std::string(32, '\xaa')}, ""},
      {a + "," + b, {std::string(32, '\xaa'), std::string(32, '\xbb')}, ""},
      {" " + b + " , " + a, {std::string(32, '\xbb'), std::string(32, '\xaa')}, ""},
      {a + ",", {}, "no embedded public key configured"},
      {a + ",abcd", {}, "invalid embedded public key size"},
      {"", {}, "no embedded public key configured"},
  };
  for (const auto& c : cases) {
    auto keys = DecodePublicKeys(c.list);
    if (c.keys.empty()) {
      ASSERT_FALSE(keys) << c.list;
      EXPECT_EQ(keys.error().Message(), c.error) << c.list;
    } else {
      ASSERT_TRUE(keys) << c.list << ": " << keys.error().Message();
      EXPECT_EQ(*keys, c.keys) << c.list;
    }
  }
  // The id is 16 hex digits, eight bytes' worth; with equal bytes this does not pin which eight.
  EXPECT_EQ(KeyId(std::string(32, '\xab')), "abababababababab");
}

TEST(VerifySignature, RejectsWrongLengths) {
  std::string key = testing::TestKey().PublicKey();
  std::string sig = *testing::TestKey().Sign("message");
  // Accepting the untouched triple first shows that each refusal below comes from its single
  // change.
  EXPECT_TRUE(VerifySignature(key, "message", sig));
  EXPECT_FALSE(VerifySignature(key, "messagE", sig));
  EXPECT_FALSE(VerifySignature(key, "message", sig.substr(0, 63)));
  EXPECT_FALSE(VerifySignature(key, "message", sig + "x"));
  EXPECT_FALSE(VerifySignature(key.substr(1), "message", sig));
}

TEST(VerifyPayloadHashSingle, ComparesLowerCaseExactly) {
  EXPECT_TRUE(VerifyPayloadHashSingle("abc", Sha256Hex("abc")));
  EXPECT_EQ(VerifyPayloadHashSingle("abc", "").error().Message(), "empty expected hash");
  // The mismatch message quotes both hashes, expected first.
  auto bad = VerifyPayloadHashSingle("abc", "00");
  EXPECT_EQ(bad.error().Message(), "hash mismatch: expected 00, got " + Sha256Hex("abc"));
}

}  // namespace
}  // namespace torvane::trust
