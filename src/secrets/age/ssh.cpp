/*
 * Builds age recipients and identities from OpenSSH keys. NewSSHRecipient and NewSSHIdentity
 * choose by key type: an Ed25519 key is converted to its X25519 form and used with a tweak, and
 * otherwise an RSA key is assembled for libcrypto and used with OAEP. Wrap writes a stanza
 * carrying the key's tag, and Unwrap uses that tag to pass over stanzas meant for other keys
 * before it does any private-key work. Both sides of a pair must use the same label, and for
 * Ed25519 the same tweak, or unwrapping fails.
 */
#include "secrets/age/ssh.hpp"

#include <fmt/format.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>

#include "core/base64.hpp"
#include "core/error_format.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/age/x25519.hpp"

namespace torvane::secrets::age {
namespace {

constexpr std::string_view kEd25519Type = "ssh-ed25519";
constexpr std::string_view kRsaType = "ssh-rsa";
constexpr std::string_view kEd25519Label = "age-encryption.org/v1/ssh-ed25519";
constexpr std::string_view kRsaLabel = "age-encryption.org/v1/ssh-rsa";
constexpr int kMinRsaBits = 2048;

// Turns a libcrypto free function into a stateless deleter for unique_ptr. Big numbers use
// BN_clear_free, which zeroes them first, since some hold private key parts.
template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using Bn = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

Unexpected stanzaError(std::string_view type, std::string_view detail) {
  return Unexpected(
      KindError(kMalformedHeader, fmt::format("invalid {} stanza: {}", type, detail)));
}

// Reads big-endian bytes. The result is null when allocation fails, so callers test it before use;
// empty input gives zero.
Bn toBn(std::string_view magnitude) {
  return Bn(BN_bin2bn(bytes(magnitude), static_cast<int>(magnitude.size()), nullptr));
}

// The Montgomery u-coordinate (1 + y) / (1 - y) of an Ed25519 public key, after checking
// that the key is a point of the curve.
Result<Key32> edwardsToMontgomery(std::string_view ed25519) {
  uint8_t be[32];
  // The key is stored little-endian and BN_bin2bn wants big-endian. The loop reads 32 bytes, so
  // the key must have that length.
  for (size_t i = 0; i < 32; ++i) be[i] = static_cast<uint8_t>(ed25519[31 - i]);
  be[0] &= 0x7f;  // the sign of x
  Bn p(BN_new());
  Bn y(BN_bin2bn(be, 32, nullptr));
  Bn one(BN_new());
  Bn num(BN_new());
  Bn den(BN_new());
  Bn d(BN_new());
  Bn x2(BN_new());
  Bn u(BN_new());
  BnCtx ctx(BN_CTX_new());
  if (!p || !y || !one || !num || !den || !d || !x2 || !u || !ctx) {
    return Fail("out of memory");
  }
  // The chain below reuses its variables: num and den first hold the fraction for d, then the
  // numerator and denominator of x^2, while x2 holds y^2 before it holds x^2. The order of the
  // calls therefore matters, and && stops at the first failure.
  BN_CTX* c = ctx.get();
  // p = 2^255 - 19; d = -121665 / 121666; x^2 = (y^2 - 1) / (d y^2 + 1).
  bool ok = BN_set_bit(p.get(), 255) == 1 && BN_sub_word(p.get(), 19) == 1 &&
            BN_one(one.get()) == 1 && BN_nnmod(y.get(), y.get(), p.get(), c) == 1 &&
            BN_set_word(num.get(), 121665) == 1 && BN_set_word(den.get(), 121666) == 1 &&
            BN_mod_inverse(den.get(), den.get(), p.get(), c) != nullptr &&
            BN_mod_mul(d.get(), num.get(), den.get(), p.get(), c) == 1 &&
            BN_mod_sub(d.get(), p.get(), d.get(), p.get(), c) == 1 &&
            BN_mod_sqr(x2.get(), y.get(), p.get(), c) == 1 &&
            BN_mod_mul(den.get(), d.get(), x2.get(), p.get(), c) == 1 &&
            BN_mod_add(den.get(), den.get(), one.get(), p.get(), c) == 1 &&
            BN_mod_sub(num.get(), x2.get(), one.get(), p.get(), c) == 1 &&
            BN_mod_inverse(den.get(), den.get(), p.get(), c) != nullptr &&
            BN_mod_mul(x2.get(), num.get(), den.get(), p.get(), c) == 1;
  if (!ok) return Fail("ed25519 public key conversion failed");
  // The Kronecker symbol is -1 when x^2 has no square root modulo p, so no x belongs to this y.
  // Zero is accepted, as x = 0 is a valid root.
  if (BN_kronecker(x2.get(), p.get(), c) == -1) return Fail("ed25519 public key is not a point");
  // y = 1 would make the denominator 1 - y zero, which has no inverse.
  if (BN_cmp(y.get(), one.get()) == 0) return Fail("ed25519 public key is the identity point");
  // For the Ed25519 base point y = 4/5, so u = (9/5) / (1/5) = 9, the X25519 base point.
  ok = BN_mod_add(num.get(), one.get(), y.get(), p.get(), c) == 1 &&
       BN_mod_sub(den.get(), one.get(), y.get(), p.get(), c) == 1 &&
       BN_mod_inverse(den.get(), den.get(), p.get(), c) != nullptr &&
       BN_mod_mul(u.get(), num.get(), den.get(), p.get(), c) == 1;
  Key32 out{};
  // Writes little-endian, the X25519 byte order, and pads with zeros, so a small u still fills all
  // 32 bytes.
  if (!ok || BN_bn2lebinpad(u.get(), out.data(), 32) != 32) {
    return Fail("ed25519 public key conversion failed");
  }
  return out;
}

Key32 sha256(std::string_view data) {
  Key32 out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

// Ed25519 keys as age uses them: X25519 on the converted key, with the shared secret
// multiplied by a tweak bound to the whole SSH key.
struct Ed25519Keys {
  // The public key as an X25519 u-coordinate.
  Key32 montgomery{};
  // Computed from public data alone, so the sender and the key's owner reach the same value.
  Key32 tweak{};
  // Short hash that names the key in the stanza.
  std::string tag;
};

Result<Ed25519Keys> ed25519Keys(const ssh::PublicKey& key) {
  auto u = edwardsToMontgomery(key.ed25519);
  if (!u) return Fail(u.error());
  // The tweak covers the whole wire encoding of the key, not just the converted point, which no
  // longer carries the sign of x.
  return Ed25519Keys{*u, HkdfSha256({}, key.blob, kEd25519Label), SSHKeyTag(key)};
}

class SSHEd25519Recipient final : public Recipient {
 public:
  explicit SSHEd25519Recipient(Ed25519Keys keys) : keys_(std::move(keys)) {}

  Result<std::vector<Stanza>> Wrap(const FileKey& file_key) const override {
    // The ephemeral share that comes back must travel in the stanza: the identity needs it to
    // compute the same shared secret.
    auto wrapped = WrapX25519(file_key, keys_.montgomery, kEd25519Label, &keys_.tweak);
    if (!wrapped) return Fail(wrapped.error());
    Stanza s{std::string(kEd25519Type),
             {keys_.tag, Base64EncodeRaw(AsView(wrapped->share))},
             std::move(wrapped->body)};
    return std::vector<Stanza>{std::move(s)};
  }

 private:
  Ed25519Keys keys_;
};

class SSHEd25519Identity final : public Identity {
 public:
  SSHEd25519Identity(Ed25519Keys keys, const Key32& scalar)
      : keys_(std::move(keys)), scalar_(scalar) {}
  // Clears this object's own copy of the scalar; NewSSHIdentity clears the one it passed in.
  ~SSHEd25519Identity() override { platform::Wipe(scalar_.data(), scalar_.size()); }

  Result<std::optional<FileKey>> Unwrap(const Stanza& stanza) const override {
    if (stanza.type != kEd25519Type) return std::nullopt;
    if (stanza.args.size() != 2) return stanzaError(kEd25519Type, "wrong number of arguments");
    // Compared before the share and body are checked, so a stanza for another key is skipped, not
    // reported as malformed.
    if (stanza.args[0] != keys_.tag) return std::nullopt;
    auto share_bytes = Base64DecodeRaw(stanza.args[1]);
    if (!share_bytes || share_bytes->size() != 32) {
      return stanzaError(kEd25519Type, "invalid ephemeral share");
    }
    // The body is the sealed file key, so its length is fixed: the key plus one authentication
    // tag.
    if (stanza.body.size() != FileKey{}.size() + kAeadTagSize) {
      return stanzaError(kEd25519Type, "invalid body length");
    }
    Key32 share{};
    std::memcpy(share.data(), share_bytes->data(), share.size());
    auto key =
        UnwrapX25519(stanza.body, share, scalar_, keys_.montgomery, kEd25519Label, &keys_.tweak);
    // Errors from the key exchange are reported as a malformed header, with the original message
    // kept as the detail.
    if (!key) return stanzaError(kEd25519Type, key.error().Message());
    return key;
  }

 private:
  Ed25519Keys keys_;
  Key32 scalar_;
};

// An RSA key from its big-endian parts; the private parts are empty for a public key.
Result<Pkey> rsaKey(const ssh::PublicKey& pub, const ssh::PrivateKey* priv) {
  ParamBld bld(OSSL_PARAM_BLD_new());
  BnCtx ctx(BN_CTX_new());
  if (!bld || !ctx) return Fail("out of memory");
  Bn n = toBn(pub.rsa_n);
  Bn e = toBn(pub.rsa_e);
  // Declared outside the block below because the builder keeps only pointers to the numbers; they
  // must live until OSSL_PARAM_BLD_to_param has copied them.
  Bn d, p, q, iqmp, dp, dq;
  bool ok = n && e && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) == 1 &&
            OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) == 1;
  if (ok && priv != nullptr) {
    d = toBn(priv->rsa_d);
    p = toBn(priv->rsa_p);
    q = toBn(priv->rsa_q);
    iqmp = toBn(priv->rsa_iqmp);
    // The CRT exponents are not taken from the key but computed: dp = d mod (p - 1) and dq = d mod
    // (q - 1). With p = 11, q = 3 and d = 7 they are 7 and 1.
    dp.reset(BN_new());
    dq.reset(BN_new());
    // Copies, because p and q themselves are still needed unchanged as the factors.
    Bn p1(BN_dup(p.get()));
    Bn q1(BN_dup(q.get()));
    // The null checks come first, as the later calls use the pointers. A factor of 1 is refused
    // because p - 1 would then be a zero divisor.
    ok = d && p && q && iqmp && dp && dq && p1 && q1 && BN_sub_word(p1.get(), 1) == 1 &&
         BN_sub_word(q1.get(), 1) == 1 && !BN_is_zero(p1.get()) && !BN_is_zero(q1.get()) &&
         BN_mod(dp.get(), d.get(), p1.get(), ctx.get()) == 1 &&
         BN_mod(dq.get(), d.get(), q1.get(), ctx.get()) == 1 &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) == 1 &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) == 1 &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) == 1 &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) == 1 &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) == 1 &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get()) == 1;
  }
  if (!ok) return Fail("invalid RSA key");
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtx pctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  // The selection must match the parameters pushed above: a key pair with the private parts, or a
  // public key with n and e only.
  if (!params || !pctx || EVP_PKEY_fromdata_init(pctx.get()) != 1 ||
      EVP_PKEY_fromdata(pctx.get(), &raw, priv != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    return Fail("invalid RSA key");
  }
  // Takes ownership at once, so the size check below can return without leaking the key.
  Pkey key(raw);
  if (EVP_PKEY_get_bits(key.get()) < kMinRsaBits) {
    return Failf("RSA key is too small ({} bits; at least {} are needed)",
                 EVP_PKEY_get_bits(key.get()), kMinRsaBits);
  }
  return key;
}

// An OAEP context (SHA-256, MGF1 with SHA-256, the age label) for encrypting or decrypting.
PkeyCtx oaepContext(EVP_PKEY* key, bool encrypt) {
  // Returns null on any failure. The digest, mask digest and label must be equal on both sides,
  // which is why encryption and decryption share this function.
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx ||
      (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1) {
    return nullptr;
  }
  // On success the context takes over the label and frees it with OPENSSL_free, so it needs a heap
  // copy and not the constant itself. If the call fails, the copy is still ours to free.
  void* label = OPENSSL_memdup(kRsaLabel.data(), kRsaLabel.size());
  if (label == nullptr ||
      EVP_PKEY_CTX_set0_rsa_oaep_label(ctx.get(), label, static_cast<int>(kRsaLabel.size())) != 1) {
    OPENSSL_free(label);
    return nullptr;
  }
  return ctx;
}

class SSHRSARecipient final : public Recipient {
 public:
  SSHRSARecipient(Pkey key, std::string tag) : key_(std::move(key)), tag_(std::move(tag)) {}

  Result<std::vector<Stanza>> Wrap(const FileKey& file_key) const override {
    PkeyCtx ctx = oaepContext(key_.get(), true);
    size_t len = 0;
    // With a null output buffer the call only reports how much room is needed; the second call
    // encrypts.
    if (!ctx || EVP_PKEY_encrypt(ctx.get(), nullptr, &len, file_key.data(), file_key.size()) != 1) {
      return Fail("RSA-OAEP encryption failed");
    }
    std::string body(len, '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(body.data()), &len,
                         file_key.data(), file_key.size()) != 1) {
      return Fail("RSA-OAEP encryption failed");
    }
    // The second call sets len to the bytes really written.
    body.resize(len);
    Stanza s{std::string(kRsaType), {tag_}, std::move(body)};
    return std::vector<Stanza>{std::move(s)};
  }

 private:
  Pkey key_;
  std::string tag_;
};

class SSHRSAIdentity final : public Identity {
 public:
  SSHRSAIdentity(Pkey key, std::string tag) : key_(std::move(key)), tag_(std::move(tag)) {}

  Result<std::optional<FileKey>> Unwrap(const Stanza& stanza) const override {
    if (stanza.type != kRsaType) return std::nullopt;
    if (stanza.args.size() != 1) return stanzaError(kRsaType, "wrong number of arguments");
    // Another key's tag is no match, so the caller can go on to other stanzas or identities.
    if (stanza.args[0] != tag_) return std::nullopt;
    PkeyCtx ctx = oaepContext(key_.get(), false);
    if (!ctx) return Fail("RSA-OAEP decryption failed");
    unsigned char out[512];
    // On input len is the capacity of out, on output the number of decrypted bytes.
    size_t len = sizeof(out);
    // An RSA ciphertext is as long as the modulus: 256 bytes for a 2048-bit key. A wrong length,
    // failed padding and a plaintext of the wrong size all give the same answer, no match. The
    // buffer is wiped here too, as it may hold decrypted bytes.
    if (stanza.body.size() != static_cast<size_t>(EVP_PKEY_get_size(key_.get())) ||
        EVP_PKEY_decrypt(ctx.get(), out, &len, bytes(stanza.body), stanza.body.size()) != 1 ||
        len != FileKey{}.size()) {
      platform::Wipe(out, sizeof(out));
      return std::nullopt;
    }
    FileKey file_key{};
    std::memcpy(file_key.data(), out, file_key.size());
    platform::Wipe(out, sizeof(out));
    return file_key;
  }

 private:
  Pkey key_;
  std::string tag_;
};

}  // namespace

std::string SSHKeyTag(const ssh::PublicKey& key) {
  Key32 digest = sha256(key.blob);
  // Four bytes become six base64 characters without padding. Tags this short can collide, so a
  // matching tag is only a hint and the decryption decides.
  return Base64EncodeRaw(AsView(digest).substr(0, 4));
}

Result<std::unique_ptr<Recipient>> NewSSHRecipient(const ssh::PublicKey& key) {
  // Key types other than Ed25519 are treated as RSA.
  if (key.type == ssh::KeyType::Ed25519) {
    auto keys = ed25519Keys(key);
    if (!keys) return Fail(keys.error());
    return std::make_unique<SSHEd25519Recipient>(std::move(*keys));
  }
  auto pkey = rsaKey(key, nullptr);
  if (!pkey) return Fail(pkey.error());
  return std::make_unique<SSHRSARecipient>(std::move(*pkey), SSHKeyTag(key));
}

Result<std::unique_ptr<Identity>> NewSSHIdentity(const ssh::PrivateKey& key) {
  if (key.public_key.type == ssh::KeyType::Ed25519) {
    auto keys = ed25519Keys(key.public_key);
    if (!keys) return Fail(keys.error());
    // The X25519 scalar is the one Ed25519 signing uses: the first half of SHA-512(seed).
    unsigned char digest[64];
    unsigned int len = 0;
    // The length is tested before hashing, since a seed of another size would still hash without
    // error and give a useless scalar.
    if (key.ed25519_seed.size() != 32 ||
        EVP_Digest(key.ed25519_seed.data(), key.ed25519_seed.size(), digest, &len, EVP_sha512(),
                   nullptr) != 1) {
      return Fail("ed25519 key conversion failed");
    }
    Key32 scalar{};
    // Only the first 32 bytes are the scalar; the second half of the digest serves signing and is
    // dropped.
    std::memcpy(scalar.data(), digest, scalar.size());
    platform::Wipe(digest, sizeof(digest));
    auto id = std::make_unique<SSHEd25519Identity>(std::move(*keys), scalar);
    // The identity has made its own copy by now, so the local one can go.
    platform::Wipe(scalar.data(), scalar.size());
    return id;
  }
  // Passing the private key as well makes rsaKey build a full key pair; its size limit applies
  // here too.
  auto pkey = rsaKey(key.public_key, &key);
  if (!pkey) return Fail(pkey.error());
  return std::make_unique<SSHRSAIdentity>(std::move(*pkey), SSHKeyTag(key.public_key));
}

}  // namespace torvane::secrets::age
