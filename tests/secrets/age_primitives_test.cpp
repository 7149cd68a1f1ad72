// Building blocks of the age format: scrypt, Bech32, key lists, armour and STREAM.
#include <fmt/core.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <atomic>
#include <string>

#include "secrets/age/armor.hpp"
#include "secrets/age/bech32.hpp"
#include "secrets/age/format.hpp"
#include "secrets/age/keylist.hpp"
#include "secrets/age/passphrase.hpp"
#include "secrets/age/scrypt.hpp"
#include "secrets/age/stream.hpp"
#include "support/assert.hpp"

namespace torvane::secrets::age {
namespace {

using namespace std::string_literals;

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02x}", c);
  return out;
}

TEST(Scrypt, MatchesRfc7914Vectors) {
  struct Case {
    const char* password;
    const char* salt;
    uint64_t n;
    uint32_t r, p;
    const char* hex;
  };
  const Case cases[] = {
      {"", "", 16, 1, 1,
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
       "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
      {"password", "NaCl", 1024, 8, 16,
       "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
       "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
      {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
       "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
       "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
  };
  for (const Case& c : cases) {
    auto key = Scrypt(c.password, c.salt, c.n, c.r, c.p, 64);
    ASSERT_TRUE(key.has_value()) << key.error().Message();
    EXPECT_EQ(hex(*key), c.hex) << "N=" << c.n;
  }
}

TEST(Scrypt, AgreesWithLibcryptoAtAgeParameters) {
  // A NUL inside, which a C-string password would cut off.
  const std::string password = "p\xc3\xa4ssw\x00rd long enough to take two blocks of hmac key"s;
  const std::string salt = "age-encryption.org/v1/scrypt0123456789abcdef";
  for (int log_n : {10, 15}) {
    unsigned char want[32];
    ASSERT_EQ(EVP_PBE_scrypt(password.data(), password.size(),
                             reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                             uint64_t{1} << log_n, 8, 1, uint64_t{1} << 30, want, sizeof want),
              1);
    auto got = Scrypt(password, salt, uint64_t{1} << log_n, 8, 1, 32);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(hex(*got), hex(std::string_view(reinterpret_cast<char*>(want), 32)));
  }
}

TEST(Scrypt, RejectsBadParametersReportsProgressAndStopsWhenCancelled) {
  EXPECT_FALSE(Scrypt("p", "s", 1000, 8, 1, 32).has_value());
  EXPECT_FALSE(Scrypt("p", "s", 1, 8, 1, 32).has_value());
  EXPECT_FALSE(Scrypt("p", "s", 1024, 0, 1, 32).has_value());
  // 128·r·p past INT_MAX: PBKDF2's length would wrap to 128 bytes.
  EXPECT_FALSE(Scrypt("p", "s", 2, 1, (uint32_t{1} << 25) + 1, 32).has_value());

  ScryptControl watched;
  ASSERT_TRUE(Scrypt("p", "s", uint64_t{1} << 14, 8, 1, 32, &watched).has_value());
  EXPECT_EQ(watched.steps.load(), uint64_t{2} << 14);

  ScryptControl cancelled;
  cancelled.cancel = true;
  auto key = Scrypt("p", "s", uint64_t{1} << 18, 8, 1, 32, &cancelled);
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().Message(), "scrypt cancelled");
}

// Each wrap draws its own salt, so two files never share a wrap key.
TEST(ScryptRecipient, EveryWrapHasItsOwnSaltAndOpensWithThePassphrase) {
  ScryptRecipient r("pw", 10);
  FileKey fk{};
  fk[0] = 7;
  auto first = r.Wrap(fk);
  auto second = r.Wrap(fk);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(first->front().args[0], second->front().args[0]);
  ScryptIdentity id("pw", kScryptMaxWorkFactor);
  for (const auto* stanzas : {&*first, &*second}) {
    auto got = id.Unwrap(stanzas->front());
    ASSERT_TRUE(got.has_value());
    const std::optional<FileKey>& unwrapped = *got;
    ASSERT_HAS_VALUE(unwrapped);
    EXPECT_EQ(*unwrapped, fk);
  }
  ScryptIdentity low("pw", 9);
  EXPECT_FALSE(low.Unwrap(first->front()).has_value());
}

TEST(Bech32, KnownKeyAndRejections) {
  // The example identity and recipient of the format's own description.
  auto id = X25519Identity::Parse(
      "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
  ASSERT_TRUE(id.has_value()) << id.error().Message();
  EXPECT_EQ(id->ToRecipient().String(),
            "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj");
  EXPECT_EQ(id->String(),
            "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");

  const char* bad_identities[] = {
      "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEY",  // checksum
      "age-secret-key-1gfpyysjzgfpyysjzgfpyysjzgfpyysjzgfpyysjzgfpyysjzgfpq4egaex",  // case of HRP
      "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPq4egaex",  // mixed
      "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj",              // recipient
  };
  for (const char* text : bad_identities) EXPECT_FALSE(X25519Identity::Parse(text)) << text;
  EXPECT_FALSE(
      X25519Recipient::Parse("AGE1ZVKYG2LQZRAA2LNJVQEJ32NKUU0UES2S82HZRYE869XEEXVN73EQUNUJWJ"));
  EXPECT_FALSE(X25519Recipient::Parse("age1qqqqqqqqqqqqqqq"));

  auto enc = EncodeBech32("age", std::string(32, '\x13'));
  ASSERT_TRUE(enc.has_value());
  auto dec = DecodeBech32(*enc);
  ASSERT_TRUE(dec.has_value());
  EXPECT_EQ(dec->data, std::string(32, '\x13'));
}

TEST(KeyList, LinesCommentsAndLineNumbers) {
  auto a = X25519Identity::Generate();
  auto b = X25519Identity::Generate();
  ASSERT_TRUE(a && b);
  const std::string ka = a->String();
  const std::string kb = b->String();
  struct Case {
    std::string text;
    int keys;             // expected count, or -1 for an error
    std::string message;  // error prefix
  };
  const Case cases[] = {
      {"# c\n\n" + ka + "\n" + kb, 2, ""},
      {ka + "\r\n#x\r\n\r\n" + kb + "\r\n", 2, ""},
      {"\n# only\n", -1, "no secret keys found"},
      {"", -1, "no secret keys found"},
      {ka + "\n" + ka.substr(0, 30) + "\n", -1, "error at line 2: "},
      {ka + " \n", -1, "error at line 1: "},
      {"\n\n  # indented comment\n", -1, "error at line 3: "},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n", -1, "error at line 1: "},
      {ka + "\n" + a->ToRecipient().String() + "\n", -1, "error at line 2: "},
  };
  for (const Case& c : cases) {
    auto ids = ParseIdentities(c.text);
    if (c.keys >= 0) {
      ASSERT_TRUE(ids.has_value()) << ids.error().Message();
      EXPECT_EQ(static_cast<int>(ids->size()), c.keys);
      EXPECT_EQ(ids->front().String(), ka);
    } else {
      ASSERT_FALSE(ids.has_value()) << c.text;
      EXPECT_TRUE(ids.error().Message().starts_with(c.message)) << ids.error().Message();
    }
  }
  auto recipients = ParseRecipients("# r\n" + b->ToRecipient().String() + "\n");
  ASSERT_TRUE(recipients.has_value());
  EXPECT_EQ(recipients->front().String(), b->ToRecipient().String());
  auto wrong_kind = ParseRecipients(kb + "\n");
  ASSERT_FALSE(wrong_kind.has_value());
  EXPECT_TRUE(wrong_kind.error().Message().starts_with("error at line 1: malformed recipient"));
}

TEST(Armor, LeadingWhiteSpaceLimitAndLineBoundaries) {
  for (size_t n : {0, 1, 47, 48, 49, 96, 1000}) {
    std::string data(n, '\x5a');
    std::string text = ArmorEncode(data);
    EXPECT_EQ(ArmorDecode(text), data) << n;
    for (size_t i = text.find('\n') + 1; i < text.size(); i = text.find('\n', i) + 1) {
      size_t len = text.find('\n', i) - i;
      EXPECT_LE(len, 64u);
    }
  }
  std::string body = ArmorEncode("abc");
  EXPECT_TRUE(ArmorDecode(std::string(1024, '\n') + body).has_value());
  auto too_much = ArmorDecode(std::string(1025, '\n') + body);
  ASSERT_FALSE(too_much.has_value());
  EXPECT_TRUE(Is(too_much.error(), kBadArmor));
  EXPECT_TRUE(ArmorDecode(std::string(512, ' ') + "\r\n" + body + "\n \t\n").has_value());
  EXPECT_FALSE(ArmorDecode("x" + body).has_value());
  EXPECT_FALSE(ArmorDecode(body + "x").has_value());
}

TEST(Stream, ChunkBoundariesRoundTripAndTruncationIsDetected) {
  FileKey key{};
  key[3] = 9;
  for (size_t n :
       {size_t{0}, size_t{1}, kChunkSize - 1, kChunkSize, kChunkSize + 1, 2 * kChunkSize}) {
    std::string plain(n, 'q');
    std::string sealed;
    ASSERT_TRUE(EncryptPayload(key, plain, &sealed).has_value());
    std::string out;
    ASSERT_TRUE(DecryptPayload(key, sealed, &out).has_value()) << n;
    EXPECT_EQ(out, plain);
    if (n > kChunkSize) {
      // Dropping the final chunk leaves a valid non-final chunk without an end.
      std::string cut = sealed.substr(0, kPayloadNonceSize + kChunkSize + kAeadTagSize);
      out.clear();
      auto st = DecryptPayload(key, cut, &out);
      ASSERT_FALSE(st.has_value()) << n;
      EXPECT_TRUE(Is(st.error(), kBadPayload));
    }
  }
}

}  // namespace
}  // namespace torvane::secrets::age
