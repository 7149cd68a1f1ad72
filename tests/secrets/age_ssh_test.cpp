// age's ssh-ed25519 and ssh-rsa stanzas: files the age tool wrote to the fixture keys open,
// our own stanzas round-trip, and damaged or foreign stanzas are told apart.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "secrets/age/armor.hpp"
#include "secrets/age/format.hpp"
#include "secrets/age/ssh.hpp"
#include "support/process.hpp"

namespace torvane::secrets::age {
namespace {

using testing::ReadFileOrEmpty;

const std::string kPassphrase = "correct horse battery";

std::string fixture(const std::string& name) {
  return ReadFileOrEmpty(std::string(TORVANE_SOURCE_DIR) + "/tests/data/ssh/" + name);
}

ssh::PrivateKey privateKey(const std::string& name) {
  auto file = ssh::ParseKeyFile(fixture(name));
  auto key = file ? ssh::OpenKeyFile(*file, file->Encrypted() ? kPassphrase : "") : Fail("parse");
  if (!key) ADD_FAILURE() << name << ": " << key.error().Message();
  return key.value_or(ssh::PrivateKey{});
}

std::unique_ptr<Identity> identity(const std::string& name) {
  auto id = NewSSHIdentity(privateKey(name));
  if (!id) ADD_FAILURE() << name << ": " << id.error().Message();
  return id ? std::move(*id) : nullptr;
}

std::unique_ptr<Recipient> recipient(const std::string& name) {
  auto pub = ssh::ParsePublicKeyLine(fixture(name + ".pub"));
  if (!pub) ADD_FAILURE() << name << ": " << pub.error().Message();
  auto r = pub ? NewSSHRecipient(*pub) : Fail("parse");
  if (!r) ADD_FAILURE() << name << ": " << r.error().Message();
  return r ? std::move(*r) : nullptr;
}

const std::vector<std::string> kKeys = {"ed25519_plain", "rsa_protected"};

TEST(AgeSSHStanza, FilesWrittenByTheAgeToolOpen) {
  for (const std::string& name : kKeys) {
    SCOPED_TRACE(name);
    auto binary = ArmorDecode(fixture(name + ".age"));
    ASSERT_TRUE(binary) << binary.error().Message();
    auto header = ParseHeader(*binary);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->header.stanzas.size(), 1u);
    auto pub = ssh::ParsePublicKeyLine(fixture(name + ".pub"));
    ASSERT_TRUE(pub);
    EXPECT_EQ(header->header.stanzas[0].args.at(0), SSHKeyTag(*pub));

    auto id = identity(name);
    ASSERT_TRUE(id);
    auto plain = Decrypt(*binary, {id.get()});
    ASSERT_TRUE(plain) << plain.error().Message();
    EXPECT_EQ(*plain, fixture("plain.txt"));
  }
}

TEST(AgeSSHStanza, OwnFilesRoundTripAndOnlyOpenWithTheirKey) {
  auto ed = identity("ed25519_plain");
  auto rsa = identity("rsa_protected");
  auto other_ed = identity("ed25519_protected");
  ASSERT_TRUE(ed && rsa && other_ed);
  for (const std::string& name : kKeys) {
    SCOPED_TRACE(name);
    auto to = recipient(name);
    ASSERT_TRUE(to);
    auto file = Encrypt("secret text", {to.get()});
    ASSERT_TRUE(file) << file.error().Message();
    const Identity* mine = name == "rsa_protected" ? rsa.get() : ed.get();
    auto plain = Decrypt(*file, {other_ed.get(), mine});
    ASSERT_TRUE(plain) << plain.error().Message();
    EXPECT_EQ(*plain, "secret text");
    auto foreign = Decrypt(*file, {other_ed.get()});
    ASSERT_FALSE(foreign);
    EXPECT_TRUE(Is(foreign.error(), kNoIdentityMatch)) << foreign.error().Message();
  }
}

TEST(AgeSSHStanza, DamagedStanzasAreErrorsForeignOnesAreSkipped) {
  enum Want { Opens, Skipped, Malformed };
  struct Case {
    std::string key;
    std::string name;
    std::function<void(Stanza*)> change;
    Want want;
  };
  const std::vector<Case> cases = {
      {"ed25519_plain", "unchanged", [](Stanza*) {}, Opens},
      {"ed25519_plain", "other stanza type", [](Stanza* s) { s->type = "X25519"; }, Skipped},
      {"ed25519_plain", "other tag", [](Stanza* s) { s->args[0] = "AAAAAA"; }, Skipped},
      {"ed25519_plain", "body altered", [](Stanza* s) { s->body[3] ^= 1; }, Skipped},
      {"ed25519_plain", "share altered",
       [](Stanza* s) {
         std::string share = *Base64DecodeRaw(s->args[1]);
         share[0] ^= 1;
         s->args[1] = Base64EncodeRaw(share);
       },
       Skipped},
      {"ed25519_plain", "missing share", [](Stanza* s) { s->args.pop_back(); }, Malformed},
      {"ed25519_plain", "extra argument", [](Stanza* s) { s->args.push_back("x"); }, Malformed},
      {"ed25519_plain", "short share",
       [](Stanza* s) { s->args[1] = Base64EncodeRaw(std::string(31, 'a')); }, Malformed},
      {"ed25519_plain", "share not base64", [](Stanza* s) { s->args[1] = "!!"; }, Malformed},
      {"ed25519_plain", "long body", [](Stanza* s) { s->body += 'x'; }, Malformed},
      {"ed25519_plain", "low-order share",
       [](Stanza* s) { s->args[1] = Base64EncodeRaw(std::string(32, '\0')); }, Malformed},
      {"rsa_protected", "unchanged", [](Stanza*) {}, Opens},
      {"rsa_protected", "other tag", [](Stanza* s) { s->args[0] = "AAAAAA"; }, Skipped},
      {"rsa_protected", "body altered", [](Stanza* s) { s->body[100] ^= 1; }, Skipped},
      {"rsa_protected", "short body", [](Stanza* s) { s->body.pop_back(); }, Skipped},
      {"rsa_protected", "extra argument", [](Stanza* s) { s->args.push_back("x"); }, Malformed},
      {"rsa_protected", "no tag", [](Stanza* s) { s->args.clear(); }, Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + ": " + c.name);
    auto to = recipient(c.key);
    auto id = identity(c.key);
    ASSERT_TRUE(to && id);
    FileKey file_key{};
    file_key.fill(7);
    auto stanzas = to->Wrap(file_key);
    ASSERT_TRUE(stanzas && stanzas->size() == 1);
    Stanza s = stanzas->front();
    c.change(&s);
    auto got = id->Unwrap(s);
    if (c.want == Malformed) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(Is(got.error(), kMalformedHeader)) << got.error().Message();
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want == Opens ? std::optional<FileKey>(file_key) : std::nullopt);
  }
}

TEST(AgeSSHStanza, UnusableRecipientKeysAreRefused) {
  auto small = ssh::ParsePublicKeyLine(fixture("rsa_1024.pub"));
  ASSERT_TRUE(small) << small.error().Message();
  auto r = NewSSHRecipient(*small);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("RSA key is too small (1024 bits"), std::string::npos)
      << r.error().Message();

  // y = 2 and y = 1 (the neutral point) give no usable Montgomery key; y = 3 is a point.
  struct Case {
    uint8_t y;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{2, false}, {1, false}, {3, true}}) {
    ssh::PublicKey pub;
    pub.type = ssh::KeyType::Ed25519;
    pub.ed25519 = std::string(32, '\0');
    pub.ed25519[0] = static_cast<char>(c.y);
    pub.blob = "blob";
    EXPECT_EQ(NewSSHRecipient(pub).has_value(), c.ok) << int{c.y};
  }
}

}  // namespace
}  // namespace torvane::secrets::age
