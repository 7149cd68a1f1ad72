#include "secrets/ssh/key_file.hpp"

#include <fmt/core.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "core/base64.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/ssh/bcrypt_pbkdf.hpp"

namespace torvane::secrets::ssh {

namespace {

constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
constexpr std::string_view kBeginLine = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEndLine = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEd25519 = "ssh-ed25519";
constexpr std::string_view kRsa = "ssh-rsa";
constexpr std::string_view kAes256Ctr = "aes256-ctr";
constexpr size_t kAesKeySize = 32;
constexpr size_t kAesBlockSize = 16;
constexpr size_t kPlainBlockSize = 8;
constexpr size_t kMaxRsaBits = 16384;

Unexpected malformed(std::string_view detail) {
  return Unexpected(Error(fmt::format("malformed SSH key: {}", detail)));
}

// The SSH wire format: big-endian integers and length-prefixed strings.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  bool U32(uint32_t* out) {
    if (data_.size() < 4) return false;
    *out = 0;
    for (int i = 0; i < 4; ++i) *out = (*out << 8) | static_cast<uint8_t>(data_[i]);
    data_.remove_prefix(4);
    return true;
  }
  bool String(std::string_view* out) {
    uint32_t n = 0;
    if (!U32(&n) || n > data_.size()) return false;
    *out = data_.substr(0, n);
    data_.remove_prefix(n);
    return true;
  }
  // A non-negative mpint in its one minimal spelling, returned without the sign byte.
  bool Mpint(std::string_view* out) {
    std::string_view raw;
    if (!String(&raw)) return false;
    if (!raw.empty() && (static_cast<uint8_t>(raw[0]) & 0x80) != 0) return false;  // negative
    if (raw.size() >= 2 && raw[0] == 0 && (static_cast<uint8_t>(raw[1]) & 0x80) == 0) return false;
    if (raw.size() == 1 && raw[0] == 0) return false;  // zero is spelled as the empty string
    if (!raw.empty() && raw[0] == 0) raw.remove_prefix(1);
    *out = raw;
    return true;
  }
  std::string_view Rest() const { return data_; }
  bool Empty() const { return data_.empty(); }

 private:
  std::string_view data_;
};

struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn toBn(std::string_view magnitude) {
  return Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(magnitude.data()),
                      static_cast<int>(magnitude.size()), nullptr));
}

size_t bitLength(std::string_view magnitude) {
  if (magnitude.empty()) return 0;
  size_t bits = (magnitude.size() - 1) * 8;
  for (auto top = static_cast<uint8_t>(magnitude[0]); top != 0; top >>= 1) ++bits;
  return bits;
}

// The key fields after the type word, shared by the public blob and the private section
// (where rsa stores n before e).
Result<PublicKey> publicFromFields(std::string_view type, std::string_view first,
                                   std::string_view second) {
  PublicKey key;
  if (type == kEd25519) {
    if (first.size() != 32) return malformed("ed25519 public key is not 32 bytes");
    key.type = KeyType::Ed25519;
    key.ed25519 = std::string(first);
    return key;
  }
  key.type = KeyType::Rsa;
  key.rsa_e = std::string(first);
  key.rsa_n = std::string(second);
  if (key.rsa_e.empty() || (static_cast<uint8_t>(key.rsa_e.back()) & 1) == 0) {
    return malformed("RSA public exponent is not odd");
  }
  if (bitLength(key.rsa_n) > kMaxRsaBits) return malformed("RSA modulus is too large");
  return key;
}

void appendString(std::string* out, std::string_view s) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(s.size() >> shift));
  out->append(s);
}

void appendMpint(std::string* out, std::string_view magnitude) {
  if (!magnitude.empty() && (static_cast<uint8_t>(magnitude[0]) & 0x80) != 0) {
    appendString(out, std::string(1, '\0') + std::string(magnitude));
  } else {
    appendString(out, magnitude);
  }
}

std::string blobOf(const PublicKey& key) {
  std::string blob;
  if (key.type == KeyType::Ed25519) {
    appendString(&blob, kEd25519);
    appendString(&blob, key.ed25519);
  } else {
    appendString(&blob, kRsa);
    appendMpint(&blob, key.rsa_e);
    appendMpint(&blob, key.rsa_n);
  }
  return blob;
}

Unexpected unsupportedType(std::string_view type) {
  return malformed(
      fmt::format("unsupported key type \"{}\" (only ssh-ed25519 and ssh-rsa keys work)", type));
}

// The body of the armour: base64 lines between the begin and end lines, nothing but blank
// lines around them.
Result<std::string> dearmor(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos || text.substr(begin, kBeginLine.size()) != kBeginLine) {
    return malformed("missing \"" + std::string(kBeginLine) + "\" line");
  }
  text.remove_prefix(begin + kBeginLine.size());
  size_t end = text.find(kEndLine);
  if (end == std::string_view::npos) return malformed("missing end line");
  std::string_view body = text.substr(0, end);
  std::string_view after = text.substr(end + kEndLine.size());
  if (after.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    return malformed("text after the end line");
  }
  if (body.find_first_not_of("\r\n") == std::string_view::npos) return malformed("empty key");
  if (body.find_first_of(" \t") != std::string_view::npos) return malformed("invalid base64");
  auto decoded = Base64Decode(body);
  if (!decoded) return malformed("invalid base64");
  return *decoded;
}

Status readKdf(KeyFile* file, std::string_view kdf, std::string_view options) {
  if (file->cipher == "none") {
    if (kdf != "none" || !options.empty()) return malformed("KDF given for an unencrypted key");
    return Ok();
  }
  if (file->cipher != kAes256Ctr) {
    return malformed(
        fmt::format("unsupported cipher \"{}\" (ssh-keygen writes aes256-ctr)", file->cipher));
  }
  if (kdf != "bcrypt") return malformed(fmt::format("unsupported KDF \"{}\"", kdf));
  Reader r(options);
  std::string_view salt;
  if (!r.String(&salt) || !r.U32(&file->rounds) || !r.Empty()) {
    return malformed("invalid bcrypt options");
  }
  if (salt.empty() || file->rounds == 0) return malformed("invalid bcrypt options");
  // Bounded as scrypt's work factor is: a file may otherwise ask for hours of work before its
  // passphrase is even checked. ssh-keygen writes 16 rounds (-a); 1024 cost some seconds here.
  if (file->rounds > kMaxBcryptRounds) {
    return malformed(
        fmt::format("{} bcrypt rounds, more than the {} accepted", file->rounds, kMaxBcryptRounds));
  }
  file->salt = std::string(salt);
  return Ok();
}

Result<std::string> decryptSection(const KeyFile& file, std::string_view passphrase) {
  if (passphrase.empty()) return Fail("incorrect passphrase");
  auto derived = BcryptPbkdf(passphrase, file.salt, file.rounds, kAesKeySize + kAesBlockSize);
  if (!derived) return Fail(derived.error());
  std::string plain(file.sealed.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  int fin = 0;
  const auto* key = reinterpret_cast<const unsigned char*>(derived->data());
  bool ok =
      ctx != nullptr &&
      EVP_DecryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, key + kAesKeySize) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                        reinterpret_cast<const unsigned char*>(file.sealed.data()),
                        static_cast<int>(file.sealed.size())) == 1 &&
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) == 1;
  EVP_CIPHER_CTX_free(ctx);
  platform::Wipe(derived->data(), derived->size());
  if (!ok) {
    platform::Wipe(plain.data(), plain.size());
    return Fail("aes256-ctr decryption failed");
  }
  return plain;
}

Status checkEd25519(const PrivateKey& key) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                   reinterpret_cast<const unsigned char*>(key.ed25519_seed.data()),
                                   key.ed25519_seed.size()),
      &EVP_PKEY_free);
  unsigned char pub[32];
  size_t len = sizeof(pub);
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), pub, &len) != 1 || len != 32) {
    return Fail("ed25519 public key computation failed");
  }
  if (CRYPTO_memcmp(pub, key.public_key.ed25519.data(), 32) != 0) {
    return malformed("the ed25519 private key does not match its public key");
  }
  return Ok();
}

Status checkRsa(const PrivateKey& key) {
  Bn n = toBn(key.public_key.rsa_n);
  Bn p = toBn(key.rsa_p);
  Bn q = toBn(key.rsa_q);
  Bn product(BN_new());
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
  if (!n || !p || !q || !product || !ctx ||
      BN_mul(product.get(), p.get(), q.get(), ctx.get()) != 1) {
    return Fail("RSA key check failed");
  }
  if (BN_is_one(p.get()) || BN_is_one(q.get()) || BN_cmp(product.get(), n.get()) != 0) {
    return malformed("the RSA private key does not match its public key");
  }
  return Ok();
}

// check ints, key type, key fields, comment, padding 1, 2, 3, ...
Result<PrivateKey> parseSection(const KeyFile& file, std::string_view section) {
  Reader r(section);
  uint32_t check1 = 0;
  uint32_t check2 = 0;
  if (!r.U32(&check1) || !r.U32(&check2)) return malformed("truncated private section");
  if (check1 != check2) {
    if (file.Encrypted()) return Fail("incorrect passphrase");
    return malformed("check numbers differ");
  }
  std::string_view type;
  if (!r.String(&type)) return malformed("truncated private section");
  if (type != (file.public_key.type == KeyType::Ed25519 ? kEd25519 : kRsa)) {
    return malformed("private key type differs from the public key");
  }
  PrivateKey key;
  if (file.public_key.type == KeyType::Ed25519) {
    std::string_view pub;
    std::string_view priv;
    if (!r.String(&pub) || !r.String(&priv)) return malformed("truncated ed25519 key");
    if (priv.size() != 64 || priv.substr(32) != pub)
      return malformed("invalid ed25519 private key");
    auto pk = publicFromFields(type, pub, {});
    if (!pk) return Fail(pk.error());
    key.public_key = std::move(*pk);
    key.ed25519_seed = std::string(priv.substr(0, 32));
  } else {
    std::string_view n, e, d, iqmp, p, q;
    if (!r.Mpint(&n) || !r.Mpint(&e) || !r.Mpint(&d) || !r.Mpint(&iqmp) || !r.Mpint(&p) ||
        !r.Mpint(&q)) {
      return malformed("truncated RSA key");
    }
    auto pk = publicFromFields(type, e, n);
    if (!pk) return Fail(pk.error());
    key.public_key = std::move(*pk);
    key.rsa_d = std::string(d);
    key.rsa_p = std::string(p);
    key.rsa_q = std::string(q);
    key.rsa_iqmp = std::string(iqmp);
  }
  key.public_key.blob = blobOf(key.public_key);
  std::string_view comment;
  if (!r.String(&comment)) return malformed("truncated private section");
  std::string_view padding = r.Rest();
  for (size_t i = 0; i < padding.size(); ++i) {
    if (static_cast<uint8_t>(padding[i]) != ((i + 1) & 0xff)) return malformed("invalid padding");
  }
  if (key.public_key.blob != file.public_key.blob) {
    return malformed("the private key does not match the public key stored beside it");
  }
  auto st = key.public_key.type == KeyType::Ed25519 ? checkEd25519(key) : checkRsa(key);
  if (!st) return Fail(st.error());
  return key;
}

}  // namespace

PrivateKey::~PrivateKey() {
  for (std::string* s : {&ed25519_seed, &rsa_d, &rsa_p, &rsa_q, &rsa_iqmp}) {
    platform::Wipe(s->data(), s->size());
  }
}

Result<PublicKey> ParsePublicKeyBlob(std::string_view blob) {
  Reader r(blob);
  std::string_view type;
  if (!r.String(&type)) return malformed("truncated public key");
  std::string_view first;
  std::string_view second;
  if (type == kEd25519) {
    if (!r.String(&first)) return malformed("truncated ed25519 public key");
  } else if (type == kRsa) {
    if (!r.Mpint(&first) || !r.Mpint(&second)) return malformed("truncated RSA public key");
  } else {
    return unsupportedType(type);
  }
  if (!r.Empty()) return malformed("trailing data after the public key");
  auto key = publicFromFields(type, first, second);
  if (!key) return Fail(key.error());
  key->blob = std::string(blob);
  return key;
}

Result<PublicKey> ParsePublicKeyLine(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] == '#') continue;
    line.remove_prefix(start);
    // "TYPE BASE64 [COMMENT]": fields are separated by blanks or tabs.
    size_t type_end = line.find_first_of(" \t");
    size_t key_start = line.find_first_not_of(" \t", type_end);
    if (key_start == std::string_view::npos) return malformed("public key line has no key");
    std::string_view type = line.substr(0, type_end);
    std::string_view encoded = line.substr(key_start);
    encoded = encoded.substr(0, encoded.find_first_of(" \t"));
    if (type != kEd25519 && type != kRsa) return unsupportedType(type);
    auto blob = Base64DecodePadded(encoded);
    if (!blob) return malformed("public key is not valid base64");
    auto key = ParsePublicKeyBlob(*blob);
    if (!key) return Fail(key.error());
    if (type != (key->type == KeyType::Ed25519 ? kEd25519 : kRsa)) {
      return malformed("key type word differs from the key");
    }
    return key;
  }
  return malformed("no public key found");
}

bool LooksLikePemKey(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  return begin != std::string_view::npos && text.substr(begin).starts_with("-----BEGIN ");
}

Result<KeyFile> ParseKeyFile(std::string_view text) {
  auto binary = dearmor(text);
  if (!binary) return Fail(binary.error());
  std::string_view data = *binary;
  if (!data.starts_with(kMagic)) return malformed("not an openssh-key-v1 file");
  Reader r(data.substr(kMagic.size()));
  KeyFile file;
  std::string_view cipher, kdf, options, public_blob, sealed;
  uint32_t count = 0;
  if (!r.String(&cipher) || !r.String(&kdf) || !r.String(&options) || !r.U32(&count)) {
    return malformed("truncated key file");
  }
  if (count != 1) return malformed("a key file must hold exactly one key");
  if (!r.String(&public_blob) || !r.String(&sealed) || !r.Empty()) {
    return malformed("truncated key file");
  }
  file.cipher = std::string(cipher);
  if (auto st = readKdf(&file, kdf, options); !st) return Fail(st.error());
  auto pk = ParsePublicKeyBlob(public_blob);
  if (!pk) return Fail(pk.error());
  file.public_key = std::move(*pk);
  size_t block = file.Encrypted() ? kAesBlockSize : kPlainBlockSize;
  if (sealed.empty() || sealed.size() % block != 0) {
    return malformed("private section is not a whole number of blocks");
  }
  file.sealed = std::string(sealed);
  return file;
}

Result<PrivateKey> OpenKeyFile(const KeyFile& file, std::string_view passphrase) {
  if (!file.Encrypted()) return parseSection(file, file.sealed);
  auto plain = decryptSection(file, passphrase);
  if (!plain) return Fail(plain.error());
  auto key = parseSection(file, *plain);
  platform::Wipe(plain->data(), plain->size());
  return key;
}

}  // namespace torvane::secrets::ssh
