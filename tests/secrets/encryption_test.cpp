// Encryptor: the three methods, their key files and their exact messages.
#include "secrets/encryption.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "secrets/age/armor.hpp"
#include "secrets/age/format.hpp"
#include "secrets/age/x25519.hpp"
#include "support/process.hpp"

namespace torvane::secrets {
namespace {

using testing::ReadFileOrEmpty;
using testing::TempDir;
using testing::WriteFileOrDie;

const std::string kPlain = R"({"version": "1.0", "secrets": {}})";

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// `open` makes the encryptor from the key files as they are, whose public key is at first the
// identity's own. After `write_public_key` has put another key there, the database sealed
// before still opens, but every encryption is refused with `want`.
void expectForeignPublicKeyRefused(const std::function<Result<Encryptor>()>& open,
                                   const std::function<void(const std::string&)>& write_public_key,
                                   const std::string& want) {
  auto good = open();
  ASSERT_TRUE(good.has_value()) << good.error().Message();
  auto sealed = good->Encrypt(kPlain);
  ASSERT_TRUE(sealed.has_value()) << sealed.error().Message();

  auto theirs = age::X25519Identity::Generate();
  ASSERT_TRUE(theirs);
  write_public_key(theirs->ToRecipient().String());
  auto enc = open();
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  auto plain = enc->Decrypt(*sealed);
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(*plain, kPlain);
  auto refused = enc->Encrypt(kPlain);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), want);
}

TEST(PasswordEncryptor, EmptyPasswordIsRefused) {
  auto enc = NewPasswordEncryptor("");
  ASSERT_FALSE(enc.has_value());
  EXPECT_EQ(enc.error().Message(), "password cannot be empty");
  auto ok = NewPasswordEncryptor("x");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->Type(), "password");
}

// One test for the whole slow path: every Encrypt and Decrypt costs an scrypt at work
// factor 18. The save after an unlock takes its key from the background derivation.
// The header as written, up to and including the MAC line.
std::string headerOf(const std::string& armored) {
  auto binary = age::ArmorDecode(armored);
  EXPECT_TRUE(binary.has_value());
  auto parsed = age::ParseHeader(binary.value_or(""));
  EXPECT_TRUE(parsed.has_value());
  return parsed ? binary->substr(0, parsed->payload_offset) : "";
}

// One scrypt for the first file; later saves reuse its file key and header with a fresh payload
// nonce, and open with the password as any age file does.
TEST(PasswordEncryptor, SavesKeepTheHeaderAndWrongPasswordFails) {
  auto enc = NewPasswordEncryptor("correct horse");
  ASSERT_TRUE(enc.has_value());
  EXPECT_FALSE(enc->FileKey());
  auto first = enc->Encrypt(kPlain);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_TRUE(first->starts_with("-----BEGIN AGE ENCRYPTED FILE-----\n"));
  EXPECT_TRUE(first->ends_with("-----END AGE ENCRYPTED FILE-----\n"));
  auto key = enc->FileKey();
  ASSERT_TRUE(key);

  auto second = enc->Encrypt(kPlain);
  ASSERT_TRUE(second.has_value()) << second.error().Message();
  EXPECT_EQ(headerOf(*first), headerOf(*second));
  EXPECT_NE(*first, *second);  // the payload nonce is new
  EXPECT_EQ(enc->FileKey(), key);

  auto other = NewPasswordEncryptor("wrong horse");
  ASSERT_TRUE(other.has_value());
  auto wrong = other->Decrypt(*second);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Message(),
            "failed to decrypt (wrong key/password?): no identity matched any of the recipients");
  EXPECT_FALSE(other->FileKey());

  // A fresh encryptor (the next run) opens it with the password and keeps the same key.
  auto next = NewPasswordEncryptor("correct horse");
  ASSERT_TRUE(next.has_value());
  auto plain = next->Decrypt(*second);
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(*plain, kPlain);
  EXPECT_EQ(next->FileKey(), key);
}

// What the session keeps: the file key alone opens and saves the database, and proves itself
// by the header MAC.
TEST(PasswordEncryptor, FileKeyOpensAndSavesButMakesNoNewDatabase) {
  auto enc = NewPasswordEncryptor("correct horse");
  ASSERT_TRUE(enc.has_value());
  auto file = enc->Encrypt(kPlain);
  ASSERT_TRUE(file.has_value());
  auto made = enc->FileKey();
  if (!made) FAIL() << "no file key after a save";
  age::FileKey key = *made;

  Encryptor kept = NewFileKeyEncryptor(key);
  auto fresh = kept.Encrypt(kPlain);
  ASSERT_FALSE(fresh.has_value());
  EXPECT_NE(fresh.error().Message().find("no password to encrypt a new database with"),
            std::string::npos);
  auto plain = kept.Decrypt(*file);
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(*plain, kPlain);
  auto saved = kept.Encrypt(kPlain + " ");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(headerOf(*saved), headerOf(*file));
  auto reread = enc->Decrypt(*saved);
  ASSERT_TRUE(reread.has_value()) << reread.error().Message();
  EXPECT_EQ(*reread, kPlain + " ");

  age::FileKey other_key = key;
  other_key[0] ^= 1;
  Encryptor wrong = NewFileKeyEncryptor(other_key);
  auto refused = wrong.Decrypt(*file);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "failed to decrypt (wrong key/password?): bad header MAC");
}

TEST(PasswordEncryptor, WorkFactorAboveTwentyTwoIsRefusedBeforeDeriving) {
  age::Header header;
  header.stanzas.push_back({"scrypt", {"rF0/NwblUHHTpgQgRpe5CQ", "23"}, std::string(32, 'x')});
  std::string file = age::MarshalHeader(header) + std::string(40, '\0');
  auto enc = NewPasswordEncryptor("password");
  ASSERT_TRUE(enc.has_value());
  auto out = enc->Decrypt(age::ArmorEncode(file));
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().Message().starts_with("failed to decrypt (wrong key/password?): "))
      << out.error().Message();
  EXPECT_TRUE(Is(out.error(), age::kMalformedHeader));
}

class AgeKeyFile : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_ / "identity.txt";
};

TEST_F(AgeKeyFile, GeneratedFileHasThreeLinesMode0600AndRoundTrips) {
  ASSERT_TRUE(GenerateAgeKey(path_).has_value());
  EXPECT_EQ(modeOf(path_), 0600u);
  std::string text = testing::ReadFileOrEmpty(path_);
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  ASSERT_TRUE(text.ends_with('\n'));
  EXPECT_TRUE(text.starts_with("# created: generated by torvane\n# public key: age1"));
  std::string key_line = text.substr(text.rfind('\n', text.size() - 2) + 1);
  EXPECT_TRUE(key_line.starts_with("AGE-SECRET-KEY-1"));
  // The comment names the recipient of the identity on the third line.
  auto id = age::X25519Identity::Parse(key_line.substr(0, key_line.size() - 1));
  ASSERT_TRUE(id.has_value());
  EXPECT_NE(text.find("# public key: " + id->ToRecipient().String() + "\n"), std::string::npos);

  auto enc = NewAgeEncryptor(path_);
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  EXPECT_EQ(enc->Type(), "age");
  auto sealed = enc->Encrypt(kPlain);
  ASSERT_TRUE(sealed.has_value());
  auto plain = enc->Decrypt(*sealed);
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(*plain, kPlain);
}

TEST_F(AgeKeyFile, OverwritingAWiderFileLeavesMode0600) {
  WriteFileOrDie(path_, "old\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  ASSERT_TRUE(GenerateAgeKey(path_).has_value());
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_TRUE(NewAgeEncryptor(path_).has_value());
}

TEST_F(AgeKeyFile, ConstructionErrors) {
  auto id = age::X25519Identity::Generate();
  ASSERT_TRUE(id.has_value());
  const std::string key = id->String();
  const std::string pub = id->ToRecipient().String();
  struct Case {
    std::string name;
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"no public key line", "# created: x\n" + key + "\n",
       "failed to get recipient from identity: no public key found in identity file " + path_},
      {"bad public key line", "# public key: age1nope\n" + key + "\n",
       "failed to get recipient from identity: failed to parse public key in " + path_ + ": "},
      {"second key line malformed", "# public key: " + pub + "\n" + key + "\nAGE-SECRET-KEY-1XYZ\n",
       "failed to parse identities in " + path_ + ": error at line 3: malformed secret key: "},
      {"only comments", "# public key: " + pub + "\n",
       "failed to parse identities in " + path_ + ": no secret keys found"},
      {"indented key line", "# public key: " + pub + "\n " + key + "\n",
       "failed to parse identities in " + path_ + ": error at line 2: "},
  };
  for (const Case& c : cases) {
    WriteFileOrDie(path_, c.content);
    auto enc = NewAgeEncryptor(path_);
    ASSERT_FALSE(enc.has_value()) << c.name;
    EXPECT_TRUE(enc.error().Message().starts_with(c.message))
        << c.name << ": " << enc.error().Message();
    EXPECT_EQ(enc.error().Message().find(key), std::string::npos) << "secret key leaked";
  }
  auto missing = NewAgeEncryptor(dir_ / "absent.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Message().starts_with("failed to open identity file: "));
  EXPECT_TRUE(Is(missing.error(), platform::kNotExist));
}

// A "# public key:" line naming another key still opens the database, but nothing is ever
// encrypted to that key: after one save every secret would belong to whoever holds it.
TEST_F(AgeKeyFile, ForeignPublicKeyOpensButNeverEncrypts) {
  auto mine = age::X25519Identity::Generate();
  ASSERT_TRUE(mine);
  auto write = [&](const std::string& public_key) {
    WriteFileOrDie(path_,
                   "# created: x\n# public key: " + public_key + "\n" + mine->String() + "\n");
  };
  write(mine->ToRecipient().String());
  expectForeignPublicKeyRefused(
      [&] { return NewAgeEncryptor(path_); }, write,
      "the \"# public key:\" line of " + path_ +
          " does not belong to the identity in that file: refusing to encrypt to it");
}

TEST_F(AgeKeyFile, DecryptReadsBothFormsAndRefusesDamagedFiles) {
  ASSERT_TRUE(GenerateAgeKey(path_).has_value());
  auto enc = NewAgeEncryptor(path_);
  ASSERT_TRUE(enc.has_value());
  std::string big(200000, 'a');
  auto sealed = enc->Encrypt(big);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_TRUE(sealed->starts_with(std::string(age::kArmorBegin) + "\n"));

  // The binary form, as the age tool writes without -a, opens as well.
  auto binary = age::ArmorDecode(*sealed);
  ASSERT_TRUE(binary.has_value());
  auto unarmoured = enc->Decrypt(*binary);
  ASSERT_TRUE(unarmoured.has_value()) << unarmoured.error().Message();
  EXPECT_EQ(*unarmoured, big);
  for (const std::string& neither :
       {std::string("age-encryption.org/v1"), std::string("x") + *binary,
        "age-encryption.org/v2\n" + binary->substr(22)}) {
    auto refused = enc->Decrypt(neither);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().Message().starts_with(
        "the file is damaged: invalid armor: missing begin line"))
        << refused.error().Message();
  }
  auto cut = enc->Decrypt(binary->substr(0, binary->find("\n---")));
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().Message().starts_with("failed to decrypt (wrong key/password?): "))
      << cut.error().Message();

  // A flipped byte in the last payload chunk fails while reading, after the header.
  std::string damaged = *binary;
  damaged[damaged.size() - 20] ^= 1;
  auto bad_payload = enc->Decrypt(age::ArmorEncode(damaged));
  ASSERT_FALSE(bad_payload.has_value());
  EXPECT_TRUE(bad_payload.error().Message().starts_with("the payload is damaged: "))
      << bad_payload.error().Message();

  // A flipped byte in the header body is caught by the header MAC.
  std::string bad_mac_file = *binary;
  bad_mac_file[bad_mac_file.find("\n---") - 1] ^= 1;
  auto bad_mac = enc->Decrypt(age::ArmorEncode(bad_mac_file));
  ASSERT_FALSE(bad_mac.has_value());
  EXPECT_TRUE(bad_mac.error().Message().starts_with("failed to decrypt (wrong key/password?): "));

  auto truncated = enc->Decrypt(sealed->substr(0, sealed->size() / 2));
  ASSERT_FALSE(truncated.has_value());
}

class SSHKeyFile : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string key_ = dir_ / "id_ed25519";
};

TEST_F(SSHKeyFile, AgeKeyPairBesideEachOtherWorks) {
  auto id = age::X25519Identity::Generate();
  ASSERT_TRUE(id.has_value());
  WriteFileOrDie(key_, "# a comment\n\n" + id->String() + "\n");
  WriteFileOrDie(key_ + ".pub", id->ToRecipient().String() + "\n");
  auto enc = NewSSHEncryptor(key_);
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  EXPECT_EQ(enc->Type(), "ssh");
  auto sealed = enc->Encrypt(kPlain);
  ASSERT_TRUE(sealed.has_value());
  auto plain = enc->Decrypt(*sealed);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, kPlain);
}

TEST_F(SSHKeyFile, ForeignPublicKeyFileOpensButNeverEncrypts) {
  auto mine = age::X25519Identity::Generate();
  ASSERT_TRUE(mine);
  WriteFileOrDie(key_, mine->String() + "\n");
  auto write = [&](const std::string& public_key) {
    WriteFileOrDie(key_ + ".pub", public_key + "\n");
  };
  write(mine->ToRecipient().String());
  expectForeignPublicKeyRefused([&] { return NewSSHEncryptor(key_); }, write,
                                "the public key " + key_ +
                                    ".pub does not belong to the private "
                                    "key " +
                                    key_ + ": refusing to encrypt to it");
}

TEST_F(SSHKeyFile, ConstructionErrors) {
  auto id = age::X25519Identity::Generate();
  ASSERT_TRUE(id.has_value());
  const std::string openssh =
      "-----BEGIN OPENSSH PRIVATE KEY-----\n"
      "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
      "-----END OPENSSH PRIVATE KEY-----\n";

  WriteFileOrDie(key_, openssh);
  auto e1 = NewSSHEncryptor(key_);
  ASSERT_FALSE(e1.has_value());
  EXPECT_TRUE(
      e1.error().Message().starts_with("failed to parse SSH key " + key_ + ": malformed SSH key: "))
      << e1.error().Message();

  WriteFileOrDie(key_, id->String() + "\n");
  auto e2 = NewSSHEncryptor(key_);
  ASSERT_FALSE(e2.has_value());
  EXPECT_TRUE(e2.error().Message().starts_with(
      "failed to get recipient from SSH key: failed to read public key: open "))
      << e2.error().Message();

  WriteFileOrDie(key_ + ".pub", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJ user@host\n");
  auto e3 = NewSSHEncryptor(key_);
  ASSERT_FALSE(e3.has_value());
  EXPECT_TRUE(e3.error().Message().starts_with(
      "failed to get recipient from SSH key: failed to parse SSH public key " + key_ +
      ".pub as age recipient: error at line 1: "))
      << e3.error().Message();

  auto e4 = NewSSHEncryptor(dir_ / "none");
  ASSERT_FALSE(e4.has_value());
  EXPECT_TRUE(e4.error().Message().starts_with("failed to read SSH key: open "));
}

// Private keys as ssh-keygen writes them, with their ".pub" beside them.
class OpenSSHKey : public ::testing::Test {
 protected:
  // Copies fixture `name` to key_ and `pub` (default: its own) to key_.pub.
  void install(const std::string& name, const std::string& pub = "") {
    const std::string dir = std::string(TORVANE_SOURCE_DIR) + "/tests/data/ssh/";
    WriteFileOrDie(key_, ReadFileOrEmpty(dir + name));
    WriteFileOrDie(key_ + ".pub", ReadFileOrEmpty(dir + (pub.empty() ? name : pub) + ".pub"));
  }
  Result<Encryptor> open(const std::string& passphrase) {
    asked_.clear();
    return NewSSHEncryptor(key_, [&](const std::string& path) -> Result<std::string> {
      asked_ = path;
      return passphrase;
    });
  }

  TempDir dir_;
  std::string key_ = dir_ / "id_key";
  std::string asked_;  // the path the passphrase was asked for
};

TEST_F(OpenSSHKey, PassphraseIsAskedOnlyForProtectedKeys) {
  struct Case {
    std::string name;
    bool protected_key;
  };
  for (const Case& c : std::vector<Case>{
           {"ed25519_plain", false}, {"ed25519_protected", true}, {"rsa_protected", true}}) {
    SCOPED_TRACE(c.name);
    install(c.name);
    auto enc = open("correct horse battery");
    ASSERT_TRUE(enc.has_value()) << enc.error().Message();
    EXPECT_EQ(asked_, c.protected_key ? key_ : "");
    EXPECT_EQ(enc->Type(), "ssh");
    auto sealed = enc->Encrypt(kPlain);
    ASSERT_TRUE(sealed.has_value()) << sealed.error().Message();
    auto plain = enc->Decrypt(*sealed);
    ASSERT_TRUE(plain.has_value()) << plain.error().Message();
    EXPECT_EQ(*plain, kPlain);
    // Only what a passphrase unlocked is offered to the session.
    EXPECT_EQ(enc->FileKey().has_value(), c.protected_key);
  }
}

// What the session keeps for a protected key: the file key opens the database (proved by the
// header MAC) and saves wrap a fresh key to the ".pub" recipient each time, which the key
// itself still opens.
TEST_F(OpenSSHKey, KeptFileKeyOpensAndEverySaveWrapsANewKey) {
  for (const std::string name : {"ed25519_protected", "rsa_protected"}) {
    SCOPED_TRACE(name);
    install(name);
    auto enc = open("correct horse battery");
    ASSERT_TRUE(enc.has_value()) << enc.error().Message();
    auto file = enc->Encrypt(kPlain);
    ASSERT_TRUE(file.has_value());
    auto made = enc->FileKey();
    if (!made) FAIL() << "no file key after a save";
    age::FileKey key = *made;

    auto kept = NewSSHFileKeyEncryptor(key_, key);
    ASSERT_TRUE(kept.has_value()) << kept.error().Message();
    EXPECT_EQ(kept->Type(), "ssh");
    auto plain = kept->Decrypt(*file);
    ASSERT_TRUE(plain.has_value()) << plain.error().Message();
    EXPECT_EQ(*plain, kPlain);
    EXPECT_EQ(kept->FileKey(), key);
    auto saved = kept->Encrypt(kPlain + " ");
    ASSERT_TRUE(saved.has_value()) << saved.error().Message();
    EXPECT_NE(headerOf(*saved), headerOf(*file));
    ASSERT_TRUE(kept->FileKey());
    EXPECT_NE(kept->FileKey(), key);
    auto reread = enc->Decrypt(*saved);
    ASSERT_TRUE(reread.has_value()) << reread.error().Message();
    EXPECT_EQ(*reread, kPlain + " ");
    // The next run opens the newly saved file with the key the save made, not the old one.
    auto next = NewSSHFileKeyEncryptor(key_, *kept->FileKey());
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->Decrypt(*saved).has_value());

    auto stale = NewSSHFileKeyEncryptor(key_, key);
    ASSERT_TRUE(stale.has_value());
    auto refused = stale->Decrypt(*saved);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().Message(), "failed to decrypt (wrong key/password?): bad header MAC");
  }
}

TEST_F(OpenSSHKey, KeptFileKeyStillChecksThePublicKey) {
  age::FileKey key{};
  const std::string want = "the public key " + key_ + ".pub does not belong to the private key " +
                           key_ + ": refusing to encrypt to it";
  install("ed25519_protected", "rsa_protected");
  auto foreign = NewSSHFileKeyEncryptor(key_, key);
  ASSERT_TRUE(foreign.has_value()) << foreign.error().Message();
  auto refused = foreign->Encrypt(kPlain);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Message().find(want), std::string::npos) << refused.error().Message();

  // Nothing is kept for an age identity at the key path; a kept key cannot stand in for one.
  auto id = age::X25519Identity::Generate();
  ASSERT_TRUE(id.has_value());
  WriteFileOrDie(key_, id->String() + "\n");
  WriteFileOrDie(key_ + ".pub", id->ToRecipient().String() + "\n");
  auto age_key = NewSSHFileKeyEncryptor(key_, key);
  ASSERT_FALSE(age_key.has_value());
  EXPECT_EQ(age_key.error().Message(), "failed to parse SSH key: not an OpenSSH private key");

  std::filesystem::remove(key_);
  auto missing = NewSSHFileKeyEncryptor(key_, key);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Message().starts_with("failed to read SSH key: open "))
      << missing.error().Message();
}

TEST_F(OpenSSHKey, ForeignPublicKeyOpensButNeverEncrypts) {
  const std::string want = "the public key " + key_ + ".pub does not belong to the private key " +
                           key_ + ": refusing to encrypt to it";
  for (const std::string other : {"ed25519_protected", "rsa_protected"}) {
    SCOPED_TRACE(other);
    install("ed25519_plain");
    expectForeignPublicKeyRefused([&] { return open(""); },
                                  [&](const std::string&) { install("ed25519_plain", other); },
                                  want);
  }
}

TEST_F(OpenSSHKey, ConstructionErrors) {
  install("ed25519_protected");
  auto wrong = open("not the passphrase");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Message(), "failed to open SSH key: incorrect passphrase");

  auto no_prompt = NewSSHEncryptor(key_);
  ASSERT_FALSE(no_prompt.has_value());
  EXPECT_EQ(no_prompt.error().Message(), "failed to open SSH key: it is protected by a passphrase");

  auto failed = NewSSHEncryptor(key_, [](const std::string&) -> Result<std::string> {
    return Fail("standard input is not a terminal");
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(),
            "failed to read passphrase: standard input is not a terminal");

  // The public key is read before the passphrase is asked for.
  std::filesystem::remove(key_ + ".pub");
  auto no_pub = open("correct horse battery");
  ASSERT_FALSE(no_pub.has_value());
  EXPECT_TRUE(no_pub.error().Message().starts_with(
      "failed to get recipient from SSH key: failed to read public key: open "))
      << no_pub.error().Message();
  EXPECT_EQ(asked_, "");

  WriteFileOrDie(key_ + ".pub",
                 "age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq7q9k9\n");
  auto age_pub = open("correct horse battery");
  ASSERT_FALSE(age_pub.has_value());
  EXPECT_TRUE(age_pub.error().Message().starts_with(
      "failed to get recipient from SSH key: failed to parse SSH public key " + key_ +
      ".pub: malformed SSH key: "))
      << age_pub.error().Message();
  EXPECT_EQ(asked_, "");

  install("ed25519_plain", "rsa_1024");
  auto small = open("");
  ASSERT_FALSE(small.has_value());
  EXPECT_TRUE(small.error().Message().starts_with(
      "failed to get recipient from SSH key: RSA key is too small (1024 bits"))
      << small.error().Message();

  WriteFileOrDie(key_, "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n");
  auto pem = open("");
  ASSERT_FALSE(pem.has_value());
  EXPECT_TRUE(pem.error().Message().starts_with("failed to parse SSH key " + key_ +
                                                ": malformed SSH key: "))
      << pem.error().Message();
}

}  // namespace
}  // namespace torvane::secrets
