/*
 * Checks Ed25519Verify from three sides: fixed vectors, libcrypto as a second implementation, and
 * JSON suites read from the test data. The helpers generate, publicKey and sign turn a fresh
 * libcrypto key into the raw strings the verifier takes, 32 bytes for a key and 64 for a
 * signature, and libcryptoVerify judges the same strings for comparison. For the suites,
 * loadVectors parses a file and hexMember turns its hex fields into bytes. Each suite test also
 * makes sure that its file held the cases it expects.
 */
#include "trust/ed25519.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <set>
#include <string>

#include "json/json.hpp"
#include "support/process.hpp"
#include "trust/crypto.hpp"

namespace torvane::trust {
namespace {

// Dereferences the decoded value unchecked, so it is only for hex literals written in this file;
// hexMember handles data that may be missing or malformed.
std::string unhex(std::string_view hex) { return *HexDecode(hex); }

// RFC 8032, section 7.1, tests 1, 2 and 3.
TEST(Ed25519Verify, AcceptsTheRfcVectors) {
  struct Vector {
    const char* public_key;
    const char* message;
    const char* signature;
  };
  for (const Vector& v : {
           Vector{"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
                  "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                  "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
           Vector{"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
                  "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                  "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
           Vector{"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
                  "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                  "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
       }) {
    std::string pub = unhex(v.public_key), msg = unhex(v.message), sig = unhex(v.signature);
    EXPECT_TRUE(Ed25519Verify(pub, msg, sig)) << v.public_key;
    // Appending changes a message of any length, whereas flipping a bit would need at least one
    // byte.
    std::string other_msg = msg + "x";
    EXPECT_FALSE(Ed25519Verify(pub, other_msg, sig)) << v.public_key;
  }
}

// Ties the key to a unique_ptr, so an ASSERT that returns from a test early still frees it.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// The context is freed here and the caller owns the key. The checks are EXPECT because gtest's
// ASSERT macros return without a value and so do not compile in a function that returns one.
Key generate() {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EXPECT_EQ(EVP_PKEY_keygen_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_keygen(ctx, &key), 1);
  EVP_PKEY_CTX_free(ctx);
  return Key(key);
}

std::string publicKey(EVP_PKEY* key) {
  std::string out(32, '\0');
  // In and out: the room in the buffer before the call, the number of bytes written after it.
  size_t len = out.size();
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &len),
            1);
  return out;
}

std::string sign(EVP_PKEY* key, const std::string& msg) {
  std::string sig(64, '\0');
  size_t len = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The digest argument is null because Ed25519 does its own hashing. For the same reason the
  // message goes through the one-shot EVP_DigestSign, not through update and final calls.
  EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
  EXPECT_EQ(EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                           reinterpret_cast<const unsigned char*>(msg.data()), msg.size()),
            1);
  EVP_MD_CTX_free(ctx);
  return sig;
}

bool libcryptoVerify(const std::string& pub, const std::string& msg, const std::string& sig) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(pub.data()), pub.size());
  // libcrypto gives no key object for a raw key of the wrong length; that counts as a refusal,
  // like a bad signature.
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Comparing with 1 matters: libcrypto can report errors as negative values, which would convert
  // to true. The && keeps the verification from running on a context whose setup failed.
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// Fresh keys and messages signed by libcrypto: ours accepts every one, and on single-bit changes
// to the key, the message, R or S it decides exactly as libcrypto does.
TEST(Ed25519Verify, AgreesWithLibcrypto) {
  std::mt19937 rng(20261215);  // NOLINT(cert-msc51-cpp): a fixed seed makes a failure repeatable
  int accepted_mutations = 0;
  for (int round = 0; round < 60; ++round) {
    Key key = generate();
    std::string pub = publicKey(key.get());
    // Lengths run from 0 to 2999, so an empty message can come up.
    std::string msg(rng() % 3000, '\0');
    for (char& c : msg) c = static_cast<char>(rng());
    std::string sig = sign(key.get(), msg);
    // The changes below only mean something when the unchanged triple is accepted, so a failure
    // here ends the test.
    ASSERT_TRUE(Ed25519Verify(pub, msg, sig)) << round;

    for (int m = 0; m < 6; ++m) {
      std::string p = pub, s = sig, g = msg;
      // Changes 0 and 3 hit the key, 1 and 4 the signature, 2 and 5 the message.
      std::string* target = m % 3 == 0 ? &p : m % 3 == 1 ? &s : &g;
      // An empty message has no bit to flip, and the modulo below would divide by zero.
      if (target->empty()) continue;
      // Bit 13, for example, is bit 5 of byte 1. In a signature, bits 0 to 255 fall in R and 256
      // to 511 in S.
      size_t bit = rng() % (target->size() * 8);
      (*target)[bit / 8] = static_cast<char>((*target)[bit / 8] ^ (1 << (bit % 8)));
      bool ours = Ed25519Verify(p, g, s);
      EXPECT_EQ(ours, libcryptoVerify(p, g, s)) << "round " << round << " change " << m;
      accepted_mutations += ours ? 1 : 0;
    }
  }
  // Agreement alone would also pass if both sides accepted a changed input; this demands that none
  // was accepted.
  EXPECT_EQ(accepted_mutations, 0);
}

TEST(Ed25519Verify, RefusesMalformedInput) {
  Key key = generate();
  std::string pub = publicKey(key.get());
  std::string sig = sign(key.get(), "message");
  ASSERT_TRUE(Ed25519Verify(pub, "message", sig));

  // S + L is the same scalar in a non-canonical form: malleability that must be refused.
  std::string s_plus_l = sig;
  const unsigned char l[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                               0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                               0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  // Adds L to S, the second half of the signature, lowest byte first. A byte 0x20 plus 0xed gives
  // 0x10d: 0x0d is stored and 1 carried. No carry is left at the end, since S is below L and twice
  // L still fits in 32 bytes. The cast to unsigned char keeps bytes from 0x80 up from being added
  // as negative numbers.
  for (int i = 0; i < 32; ++i) {
    unsigned sum = static_cast<unsigned char>(s_plus_l[32 + i]) + l[i] + carry;
    s_plus_l[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  EXPECT_FALSE(Ed25519Verify(pub, "message", s_plus_l));
  EXPECT_FALSE(libcryptoVerify(pub, "message", s_plus_l));

  std::string all_ff(32, '\xff');  // y >= p: not a canonical encoding
  EXPECT_FALSE(Ed25519Verify(all_ff, "message", sig));
  // A 31-byte key and a 63-byte signature: wrong lengths must come back as false.
  EXPECT_FALSE(Ed25519Verify(pub.substr(1), "message", sig));
  EXPECT_FALSE(Ed25519Verify(pub, "message", sig.substr(0, 63)));
  EXPECT_FALSE(Ed25519Verify(pub, "message", std::string(64, '\0')));
}

// Public verification suites, kept in tests/data/ed25519 (sources and licences in SOURCES.md).
json::Value loadVectors(const std::string& name, std::string& storage) {
  // The text goes to the caller, who declares it before the document, so it outlives the value
  // parsed from it.
  storage = torvane::testing::ReadFileOrEmpty(std::string(TORVANE_SOURCE_DIR) + "/tests/data/ed25519/" + name);
  EXPECT_FALSE(storage.empty()) << "missing test data " << name;
  auto doc = json::Parse(storage);
  EXPECT_TRUE(doc.has_value()) << name;
  return doc ? *doc : json::Value();
}

std::string hexMember(const json::Value& v, std::string_view name) {
  const json::Value* m = v.Find(name);
  // A missing member is replaced by "?", which is not hex, so one check reports both missing and
  // malformed fields.
  auto bytes = HexDecode(m != nullptr ? m->AsString() : "?");
  EXPECT_TRUE(bytes.has_value()) << name;
  return bytes ? *bytes : std::string();
}

TEST(Ed25519Vectors, WycheproofExpectedResults) {
  std::string text;
  json::Value doc = loadVectors("ed25519_test.json", text);
  const json::Value* groups = doc.Find("testGroups");
  ASSERT_NE(groups, nullptr);
  size_t checked = 0;
  for (const json::Value& group : groups->AsArray()) {
    std::string pub = hexMember(*group.Find("publicKey"), "pk");
    for (const json::Value& t : group.Find("tests")->AsArray()) {
      // Any result other than "valid" means the signature must be refused.
      bool valid = t.Find("result")->AsString() == "valid";
      EXPECT_EQ(Ed25519Verify(pub, hexMember(t, "msg"), hexMember(t, "sig")), valid)
          << "tcId " << t.Find("tcId")->NumberText();
      ++checked;
    }
  }
  // Empty lists would skip the loops and pass unnoticed.
  EXPECT_GT(checked, 0u);
}

// No single expected result: we refuse every vector with a flag that RFC 8032's decoding rules or
// the cofactorless equation refuse, and agree with libcrypto on the rest.
TEST(Ed25519Vectors, CctvEdgeCases) {
  std::string text;
  json::Value doc = loadVectors("ed25519vectors.json", text);
  ASSERT_TRUE(doc.IsArray());
  const std::set<std::string_view> refused = {"low_order_residue", "non_canonical_R",
                                              "non_canonical_A", "reencoded_k"};
  size_t refused_seen = 0, agreed = 0;
  for (const json::Value& v : doc.AsArray()) {
    std::string pub = hexMember(v, "key"), sig = hexMember(v, "sig");
    // Unlike the key and the signature, the message is used as plain text, not decoded from hex.
    std::string msg(v.Find("msg")->AsString());
    bool must_refuse = false;
    for (const json::Value& f : v.Find("flags")->AsArray()) {
      // One listed flag is enough, whatever other flags the vector has.
      must_refuse = must_refuse || refused.contains(f.AsString());
    }
    bool ours = Ed25519Verify(pub, msg, sig);
    std::string number(v.Find("number")->NumberText());
    if (must_refuse) {
      EXPECT_FALSE(ours) << "vector " << number;
      ++refused_seen;
    } else {
      EXPECT_EQ(ours, libcryptoVerify(pub, msg, sig)) << "vector " << number;
      ++agreed;
    }
  }
  // Both branches must have run: if the flag names in the data stopped matching the set, this
  // count would stay 0.
  EXPECT_GT(refused_seen, 0u);
  EXPECT_GT(agreed, 0u);
}

// "Taming the many EdDSAs": cases 0-3 hold under the cofactorless equation; 4-11 need a small-order
// component accepted, a non-canonical encoding, or S >= L.
TEST(Ed25519Vectors, SpeccheckCases) {
  std::string text;
  json::Value doc = loadVectors("speccheck_cases.json", text);
  // Fatal, because the loop below indexes entries 0 to 11 directly.
  ASSERT_EQ(doc.AsArray().size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    const json::Value& c = doc.AsArray()[i];
    bool ours = Ed25519Verify(hexMember(c, "pub_key"), hexMember(c, "message"),
                              hexMember(c, "signature"));
    EXPECT_EQ(ours, i <= 3) << "case " << i;
  }
}

}  // namespace
}  // namespace torvane::trust
