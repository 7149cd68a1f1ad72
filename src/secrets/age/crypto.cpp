/*
 * Wraps libcrypto's HMAC, ChaCha20-Poly1305 and X25519 for the rest of the age code. HKDF is built
 * on HmacSha256, and the file key helpers each set up a short-lived ChaChaPoly. Cipher and X25519
 * failures come back as a failed Result or Status, or as false from the opening calls. Key
 * material held in ChaChaPoly and in the HKDF and file key temporaries is wiped after use.
 */
#include "secrets/age/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

#include "platform/secret_memory.hpp"

namespace torvane::secrets::age {
namespace {

const uint8_t* bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// These deleters let the X25519 functions return early at any step without leaking a libcrypto
// object.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

}  // namespace

Key32 HmacSha256(std::string_view key, std::string_view data) {
  Key32 out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), out.data(),
       &len);
  return out;
}

Key32 HkdfSha256(std::string_view ikm, std::string_view salt, std::string_view info) {
  static const Key32 kZeroSalt{};
  Key32 prk = HmacSha256(salt.empty() ? AsView(kZeroSalt) : salt, ikm);
  std::string t(info);
  // Expansion starts with the block HMAC(prk, info, 0x01). One SHA-256 block is exactly the 32
  // bytes wanted, so no second round is needed.
  t += '\x01';
  Key32 okm = HmacSha256(AsView(prk), t);
  platform::Wipe(prk.data(), prk.size());
  return okm;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // The size test comes first because CRYPTO_memcmp reads a.size() bytes from both sides. Its
  // running time does not reveal where equal-sized inputs differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The context allocation can fail and a constructor has no status to return, so Seal and Open test
// for null.
ChaChaPoly::ChaChaPoly(const Key32& key) : key_(key), ctx_(EVP_CIPHER_CTX_new()) {}

ChaChaPoly::~ChaChaPoly() {
  EVP_CIPHER_CTX_free(ctx_);
  platform::Wipe(key_.data(), key_.size());
}

// The caller must not repeat a nonce under one key, as nothing here keeps track. `plaintext` must
// not point into `*out`, because the resize may move that buffer.
Status ChaChaPoly::Seal(const uint8_t nonce[12], std::string_view plaintext, std::string* out) {
  size_t start = out->size();
  out->resize(start + plaintext.size() + kAeadTagSize);
  auto* dst = reinterpret_cast<uint8_t*>(out->data() + start);
  int len = 0;
  int fin = 0;
  // Initialising with key and nonce on each call starts a new message on the reused context. The
  // ciphertext is as long as the plaintext, so the tag goes at dst + plaintext.size().
  if (ctx_ == nullptr ||
      EVP_EncryptInit_ex(ctx_, EVP_chacha20_poly1305(), nullptr, key_.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx_, dst, &len, bytes(plaintext), static_cast<int>(plaintext.size())) !=
          1 ||
      EVP_EncryptFinal_ex(ctx_, dst + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, kAeadTagSize, dst + plaintext.size()) != 1) {
    // Cutting back to `start` keeps what the caller had already collected and drops the partial
    // output.
    out->resize(start);
    return Fail("ChaCha20-Poly1305 encryption failed");
  }
  return Ok();
}

bool ChaChaPoly::Open(const uint8_t nonce[12], std::string_view sealed, std::string* out) {
  // Without the length test, the subtraction below would wrap around for input shorter than a tag.
  if (ctx_ == nullptr || sealed.size() < kAeadTagSize) return false;
  size_t n = sealed.size() - kAeadTagSize;
  size_t start = out->size();
  out->resize(start + n);
  auto* dst = reinterpret_cast<uint8_t*>(out->data() + start);
  uint8_t tag[kAeadTagSize];
  // The tag is copied because the control call takes a non-const pointer, while `sealed` is
  // read-only.
  std::memcpy(tag, sealed.data() + n, kAeadTagSize);
  int len = 0;
  int fin = 0;
  bool ok = EVP_DecryptInit_ex(ctx_, EVP_chacha20_poly1305(), nullptr, key_.data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx_, dst, &len, bytes(sealed), static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, kAeadTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx_, dst + len, &fin) == 1;
  if (!ok) {
    // Decryption writes plaintext before the final call has checked the tag, so unauthenticated
    // bytes must be erased before the string shrinks.
    platform::Wipe(dst, n);
    out->resize(start);
  }
  return ok;
}

Result<std::string> SealFileKey(const Key32& key, const FileKey& file_key) {
  static const uint8_t kZeroNonce[12] = {};
  ChaChaPoly aead(key);
  std::string out;
  if (auto st = aead.Seal(kZeroNonce, AsView(file_key), &out); !st) return Fail(st.error());
  return out;
}

bool OpenFileKey(const Key32& key, std::string_view body, FileKey* file_key) {
  static const uint8_t kZeroNonce[12] = {};
  // Only 16 key bytes plus a 16-byte tag, 32 in all, are accepted; the fixed-size copy below
  // relies on this.
  if (body.size() != file_key->size() + kAeadTagSize) return false;
  ChaChaPoly aead(key);
  std::string out;
  if (!aead.Open(kZeroNonce, body, &out)) return false;
  std::memcpy(file_key->data(), out.data(), file_key->size());
  platform::Wipe(out.data(), out.size());
  return true;
}

Result<Key32> X25519Public(const Key32& secret) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
  Key32 pub{};
  size_t len = pub.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1 || len != 32) {
    return Fail("X25519 public key computation failed");
  }
  return pub;
}

Result<Key32> X25519Shared(const Key32& secret, const Key32& peer) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
  Pkey other(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
  if (!key || !other) return Fail("invalid X25519 key");
  PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  Key32 shared{};
  // libcrypto reads this as the buffer's capacity and overwrites it with the number of bytes
  // produced, hence the later test for 32.
  size_t len = shared.size();
  // libcrypto refuses an all-zero shared secret; check again so the rule never
  // depends on the library version.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), other.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != 32) {
    return Fail("X25519 shared secret is invalid (low-order point)");
  }
  static const Key32 kZero{};
  // CRYPTO_memcmp returns 0 for equal input, so this branch is the all-zero case.
  if (CRYPTO_memcmp(shared.data(), kZero.data(), 32) == 0) {
    return Fail("X25519 shared secret is invalid (low-order point)");
  }
  return shared;
}

}  // namespace torvane::secrets::age
