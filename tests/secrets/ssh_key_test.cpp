// OpenSSH key files and public key lines: the keys ssh-keygen writes open (with the right
// passphrase), and every malformed variant of a good file is refused with its reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "secrets/ssh/bcrypt_pbkdf.hpp"
#include "secrets/ssh/blowfish.hpp"
#include "secrets/ssh/key_file.hpp"
#include "support/process.hpp"

namespace torvane::secrets::ssh {
namespace {

using testing::ReadFileOrEmpty;

const std::string kPassphrase = "correct horse battery";

std::string fixture(const std::string& name) {
  return ReadFileOrEmpty(std::string(TORVANE_SOURCE_DIR) + "/tests/data/ssh/" + name);
}

// The base64 field of a ".pub" line, decoded.
std::string pubBlob(const std::string& name) {
  std::string line = fixture(name + ".pub");
  size_t start = line.find(' ') + 1;
  return Base64DecodePadded(line.substr(start, line.find(' ', start) - start)).value_or("");
}

// `want` empty: `got` succeeded. Otherwise it failed as a malformed key, with `want` in its
// message.
template <typename T>
void expectOutcome(const Result<T>& got, const std::string& want) {
  if (want.empty()) {
    EXPECT_TRUE(got) << got.error().Message();
    return;
  }
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("malformed SSH key: ")) << got.error().Message();
  EXPECT_NE(got.error().Message().find(want), std::string::npos) << got.error().Message();
}

TEST(Blowfish, StandardVectors) {
  struct Case {
    std::string key;
    uint32_t left, right, want_left, want_right;
  };
  const std::vector<Case> cases = {
      {std::string(8, '\0'), 0, 0, 0x4ef99745, 0x6198dd78},
      {std::string(8, '\xff'), 0xffffffff, 0xffffffff, 0x51866fd5, 0xb85ecb8a},
      {std::string("\x30\0\0\0\0\0\0\0", 8), 0x10000000, 0x00000001, 0x7d856f9a, 0x613063f2},
  };
  for (const Case& c : cases) {
    Blowfish bf;
    bf.Expand0(c.key);
    uint32_t l = c.left;
    uint32_t r = c.right;
    bf.Encrypt(&l, &r);
    EXPECT_EQ(l, c.want_left) << std::hex << c.left;
    EXPECT_EQ(r, c.want_right) << std::hex << c.right;
  }
}

TEST(BcryptPbkdf, RefusesDegenerateParameters) {
  EXPECT_FALSE(BcryptPbkdf("", "salt", 4, 32));
  EXPECT_FALSE(BcryptPbkdf("pass", "", 4, 32));
  EXPECT_FALSE(BcryptPbkdf("pass", "salt", 0, 32));
  EXPECT_FALSE(BcryptPbkdf("pass", "salt", 4, 0));
  EXPECT_FALSE(BcryptPbkdf("pass", "salt", 4, 1025));
  // A shorter key is not a prefix of a longer one: output bytes are spread over the blocks.
  auto k32 = BcryptPbkdf("pass", "salt", 2, 32);
  auto k48 = BcryptPbkdf("pass", "salt", 2, 48);
  ASSERT_TRUE(k32 && k48);
  EXPECT_NE(k48->substr(0, 32), *k32);
  EXPECT_EQ((*k48)[0], (*k32)[0]);
}

TEST(OpenSSHKeyFile, KeysFromSshKeygenOpen) {
  struct Case {
    std::string name;
    std::string passphrase;
    KeyType type;
  };
  const std::vector<Case> cases = {
      {"ed25519_plain", "", KeyType::Ed25519},
      {"ed25519_protected", kPassphrase, KeyType::Ed25519},
      {"rsa_protected", kPassphrase, KeyType::Rsa},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = ParseKeyFile(fixture(c.name));
    ASSERT_TRUE(file) << file.error().Message();
    EXPECT_EQ(file->Encrypted(), !c.passphrase.empty());
    EXPECT_EQ(file->public_key.blob, pubBlob(c.name));
    auto key = OpenKeyFile(*file, c.passphrase);
    ASSERT_TRUE(key) << key.error().Message();
    EXPECT_EQ(key->public_key.type, c.type);
    EXPECT_EQ(key->public_key.blob, pubBlob(c.name));
    if (c.type == KeyType::Ed25519) {
      EXPECT_EQ(key->ed25519_seed.size(), 32u);
    } else {
      EXPECT_EQ(key->public_key.rsa_n.size(), 256u);  // 2048 bits
    }
  }
}

TEST(OpenSSHKeyFile, WrongPassphraseIsTold) {
  for (const std::string name : {"ed25519_protected", "rsa_protected"}) {
    auto file = ParseKeyFile(fixture(name));
    ASSERT_TRUE(file);
    for (const std::string wrong : {"", "correct horse batterY", "correct horse battery "}) {
      auto key = OpenKeyFile(*file, wrong);
      ASSERT_FALSE(key) << name << " opened with \"" << wrong << "\"";
      EXPECT_EQ(key.error().Message(), "incorrect passphrase");
    }
  }
}

// The wire format, written the way ssh-keygen writes it, so that one field at a time can be
// made wrong.
void putU32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
}
void putString(std::string* out, std::string_view s) {
  putU32(out, static_cast<uint32_t>(s.size()));
  out->append(s);
}

struct Section {
  uint32_t check1 = 0x11223344;
  uint32_t check2 = 0x11223344;
  std::string type = "ssh-ed25519";
  std::string pub;
  std::string priv;  // seed || pub
  std::string comment = "c@host";
  int pad_fix = 0;        // added to the last padding byte
  bool truncate = false;  // no comment: the padding is read as its length

  std::string Bytes() const {
    std::string s;
    putU32(&s, check1);
    putU32(&s, check2);
    putString(&s, type);
    putString(&s, pub);
    putString(&s, priv);
    if (!truncate) putString(&s, comment);
    for (uint8_t i = 1; s.size() % 8 != 0; ++i) s.push_back(static_cast<char>(i));
    if (pad_fix != 0 && !s.empty()) s.back() = static_cast<char>(s.back() + pad_fix);
    return s;
  }
};

struct Parts {
  std::string magic{"openssh-key-v1\0", 15};
  std::string cipher = "none";
  std::string kdf = "none";
  std::string kdf_options;
  uint32_t count = 1;
  std::string public_blob;
  Section section;
  std::string raw_section;  // used instead of `section` when not empty
  std::string trailing;

  std::string Armoured() const {
    std::string b = magic;
    putString(&b, cipher);
    putString(&b, kdf);
    putString(&b, kdf_options);
    putU32(&b, count);
    putString(&b, public_blob);
    putString(&b, raw_section.empty() ? section.Bytes() : raw_section);
    b += trailing;
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    std::string enc = Base64Encode(b);
    for (size_t i = 0; i < enc.size(); i += 70) text += enc.substr(i, 70) + "\n";
    return text + "-----END OPENSSH PRIVATE KEY-----\n";
  }
};

// The plain ed25519 fixture taken apart: building it again gives a file that opens.
Parts plainParts() {
  auto file = ParseKeyFile(fixture("ed25519_plain"));
  auto key = file ? OpenKeyFile(*file, "") : Fail("fixture");
  Parts p;
  if (!key) {
    ADD_FAILURE() << "the ed25519_plain fixture does not open";
    return p;
  }
  p.public_blob = key->public_key.blob;
  p.section.pub = key->public_key.ed25519;
  p.section.priv = key->ed25519_seed + key->public_key.ed25519;
  return p;
}

// Another ed25519 key, from the protected fixture.
std::string otherEd25519Public() {
  auto file = ParseKeyFile(fixture("ed25519_protected"));
  return file ? file->public_key.ed25519 : "";
}

TEST(OpenSSHKeyFile, MalformedFilesAreRefusedWithTheirReason) {
  struct Case {
    std::string name;
    std::function<void(Parts*)> change;
    std::string want;  // part of the message
  };
  const std::vector<Case> cases = {
      {"magic", [](Parts* p) { p->magic = "openssh-key-v2"; }, "not an openssh-key-v1 file"},
      {"two keys", [](Parts* p) { p->count = 2; }, "exactly one key"},
      {"gcm cipher", [](Parts* p) { p->cipher = "aes256-gcm@openssh.com"; }, "unsupported cipher"},
      {"ctr without bcrypt", [](Parts* p) { p->cipher = "aes256-ctr"; }, "unsupported KDF"},
      {"bcrypt options cut",
       [](Parts* p) {
         p->cipher = "aes256-ctr";
         p->kdf = "bcrypt";
         putString(&p->kdf_options, "0123456789abcdef");
       },
       "invalid bcrypt options"},
      {"zero rounds",
       [](Parts* p) {
         p->cipher = "aes256-ctr";
         p->kdf = "bcrypt";
         putString(&p->kdf_options, "0123456789abcdef");
         putU32(&p->kdf_options, 0);
       },
       "invalid bcrypt options"},
      {"too many rounds",
       [](Parts* p) {
         p->cipher = "aes256-ctr";
         p->kdf = "bcrypt";
         putString(&p->kdf_options, "0123456789abcdef");
         putU32(&p->kdf_options, kMaxBcryptRounds + 1);
       },
       "1025 bcrypt rounds, more than the 1024 accepted"},
      {"kdf for a plain key", [](Parts* p) { p->kdf = "bcrypt"; }, "KDF given"},
      {"ecdsa key",
       [](Parts* p) {
         p->public_blob.clear();
         putString(&p->public_blob, "ecdsa-sha2-nistp256");
         putString(&p->public_blob, "nistp256");
       },
       "unsupported key type \"ecdsa-sha2-nistp256\""},
      {"short ed25519 public key",
       [](Parts* p) {
         p->public_blob.clear();
         putString(&p->public_blob, "ssh-ed25519");
         putString(&p->public_blob, std::string(31, 'k'));
       },
       "not 32 bytes"},
      {"partial block", [](Parts* p) { p->raw_section = std::string(20, 'x'); },
       "whole number of blocks"},
      {"bytes after the key", [](Parts* p) { p->trailing = "x"; }, "truncated key file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts p = plainParts();
    c.change(&p);
    auto file = ParseKeyFile(p.Armoured());
    expectOutcome(file, c.want);
  }
}

TEST(OpenSSHKeyFile, InconsistentPrivateSectionsAreRefused) {
  struct Case {
    std::string name;
    std::function<void(Parts*)> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](Parts*) {}, ""},
      {"check numbers", [](Parts* p) { p->section.check2 ^= 1; }, "check numbers differ"},
      {"padding", [](Parts* p) { p->section.pad_fix = 1; }, "invalid padding"},
      {"type", [](Parts* p) { p->section.type = "ssh-rsa"; }, "private key type differs"},
      {"truncated", [](Parts* p) { p->section.truncate = true; }, "truncated"},
      {"second half of the private key",
       [](Parts* p) { p->section.priv = p->section.priv.substr(0, 32) + otherEd25519Public(); },
       "invalid ed25519 private key"},
      {"another public key inside",
       [](Parts* p) {
         p->section.pub = otherEd25519Public();
         p->section.priv = p->section.priv.substr(0, 32) + p->section.pub;
       },
       "does not match the public key stored beside it"},
      {"seed of another key",
       [](Parts* p) { p->section.priv = std::string(32, 's') + p->section.pub; },
       "does not match its public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts p = plainParts();
    c.change(&p);
    auto file = ParseKeyFile(p.Armoured());
    ASSERT_TRUE(file) << file.error().Message();
    auto key = OpenKeyFile(*file, "");
    expectOutcome(key, c.want);
  }
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(OpenSSHKeyFile, ArmourIsStrict) {
  const std::string good = fixture("ed25519_plain");
  const size_t body = good.find('\n') + 1;
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"as written", good, ""},
      {"blank lines around, CR LF line ends", "\n\n" + crlf(good) + "\n", ""},
      {"no begin line", good.substr(body), "missing \"-----BEGIN OPENSSH PRIVATE KEY-----\""},
      {"no end line", good.substr(0, good.find("-----END")), "missing end line"},
      {"text after the end", good + "extra\n", "text after the end line"},
      {"space in the body", good.substr(0, body) + " " + good.substr(body), "invalid base64"},
      {"bad character", good.substr(0, body) + "*" + good.substr(body + 1), "invalid base64"},
      {"empty body", "-----BEGIN OPENSSH PRIVATE KEY-----\n-----END OPENSSH PRIVATE KEY-----\n",
       "empty key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = ParseKeyFile(c.text);
    expectOutcome(file, c.want);
  }
}

TEST(SSHPublicKeyLine, ParsesWhatSshKeygenWritesAndRefusesTheRest) {
  const std::string ed = fixture("ed25519_plain.pub");
  const std::string rsa = fixture("rsa_protected.pub");
  const std::string ed_b64 = ed.substr(12, ed.find(' ', 12) - 12);
  const std::string ed_blob = pubBlob("ed25519_plain");
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"ed25519", ed, ""},
      {"rsa", rsa, ""},
      {"no comment, CR LF", "ssh-ed25519 " + ed_b64 + "\r\n", ""},
      {"comment lines and blank lines first", "# mine\n\n  \nssh-ed25519\t" + ed_b64 + " x y\n",
       ""},
      {"empty", "", "no public key found"},
      {"type word only", "ssh-ed25519\n", "has no key"},
      {"type word of another key", "ssh-rsa " + ed_b64 + "\n", "type word differs"},
      {"unsupported type", "ssh-dss " + ed_b64 + "\n", "unsupported key type \"ssh-dss\""},
      {"unpadded base64", "ssh-ed25519 " + ed_b64.substr(0, ed_b64.size() - 1) + "\n",
       "not valid base64"},
      {"age recipient", "age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq7q9k9\n",
       "has no key"},
      {"trailing bytes in the key", "ssh-ed25519 " + Base64Encode(ed_blob + "x") + "\n",
       "trailing data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = ParsePublicKeyLine(c.text);
    expectOutcome(key, c.want);
  }
}

}  // namespace
}  // namespace torvane::secrets::ssh
