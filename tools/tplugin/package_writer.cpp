#include "package_writer.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

#include "core/base64.hpp"
#include "core/error_format.hpp"
#include "json/json.hpp"
#include "trust/crypto.hpp"

namespace torvane::tplugin {

namespace {
// The header stores the key as void* so that its users need not include OpenSSL.
EVP_PKEY* pkeyOf(void* p) { return static_cast<EVP_PKEY*>(p); }
}  // namespace

// EVP_PKEY_free ignores null, so default-built and moved-from keys are destroyed without a special
// case.
SigningKey::~SigningKey() { EVP_PKEY_free(pkeyOf(pkey_)); }

Result<SigningKey> SigningKey::Load(const std::string& pem_path) {
  std::FILE* f = std::fopen(pem_path.c_str(), "rb");
  if (f == nullptr) return Failf("open {}: cannot read the signing key", pem_path);
  // With no callback given, OpenSSL's default one asks for the passphrase on the terminal if the
  // PEM is encrypted.
  EVP_PKEY* pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  (void)std::fclose(f);  // read only: nothing to lose
  if (pkey == nullptr) return Failf("{}: not a PEM private key", pem_path);
  // PublicKey and Sign count on Ed25519 sizes, 32 and 64 bytes, so other key types are refused. No
  // SigningKey owns the pointer yet, hence the manual free.
  if (EVP_PKEY_get_id(pkey) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(pkey);
    return Failf("{}: not an Ed25519 key", pem_path);
  }
  SigningKey k;
  k.pkey_ = pkey;
  return k;
}

Result<SigningKey> SigningKey::Generate() {
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (pkey == nullptr) return Fail("could not generate an Ed25519 key");
  SigningKey k;
  k.pkey_ = pkey;
  return k;
}

std::string SigningKey::PublicKey() const {
  std::string out(32, '\0');
  // Holds the buffer size on entry and the number of bytes written on return.
  size_t len = out.size();
  EVP_PKEY_get_raw_public_key(pkeyOf(pkey_), reinterpret_cast<unsigned char*>(out.data()), &len);
  out.resize(len);
  return out;
}

Result<std::string> SigningKey::PrivatePem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return Fail("out of memory");
  std::string out;
  // The null cipher means that the PEM is written unencrypted, so whoever stores it must restrict
  // access, as keygen does with mode 0600.
  if (PEM_write_bio_PrivateKey(bio, pkeyOf(pkey_), nullptr, nullptr, 0, nullptr, nullptr) == 1) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    // The memory belongs to the BIO, so it is copied before BIO_free. If writing failed, `out`
    // stays empty, which is tested below.
    out.assign(data, static_cast<size_t>(len));
  }
  BIO_free(bio);
  if (out.empty()) return Fail("could not write the private key");
  return out;
}

Result<std::string> SigningKey::Sign(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string sig(64, '\0');
  size_t len = sig.size();
  bool ok =
      ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkeyOf(pkey_)) == 1 &&
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok || len != 64) return Fail("signing failed");
  return sig;
}

std::string WritePackageText(const plugins::PluginManifest& manifest,
                             const std::map<std::string, std::string>& payloads,
                             std::string_view payload, std::string_view signature_hex,
                             std::string_view signer_hex) {
  // The manifest is written in its canonical form, so the file reads like what it signs.
  std::string canonical = *plugins::MarshalManifest(manifest);
  auto parsed = json::Parse(canonical);
  json::Value root = json::Value::Object();
  root.Add("manifest", *parsed);
  if (!payloads.empty()) {
    json::Value p = json::Value::Object();
    for (const auto& [key, bytes] : payloads) {
      p.Add(key, json::Value::String(Base64Encode(bytes)));
    }
    root.Add("payloads", std::move(p));
  }
  root.Add("signature", json::Value::String(std::string(signature_hex)));
  if (!signer_hex.empty()) root.Add("signer", json::Value::String(std::string(signer_hex)));
  if (payloads.empty() && !payload.empty()) {
    root.Add("payload", json::Value::String(Base64Encode(payload)));
  }
  std::string text = json::Write(root);
  text += '\n';
  return text;
}

Result<std::string> BuildPackage(PackageContents c, const SigningKey& key) {
  plugins::PluginManifest& m = c.manifest;
  m.payload_hash.clear();
  m.payload_hash_legacy.clear();
  if (!c.payloads.empty()) {
    for (const auto& [platform, bytes] : c.payloads) {
      m.payload_hash[platform] = trust::Sha256Hex(bytes);
    }
    if (!m.platforms) {
      m.platforms.emplace();
      for (const auto& [platform, bytes] : c.payloads) m.platforms->push_back(platform);
    }
  } else {
    m.payload_hash_legacy = trust::Sha256Hex(c.payload);
  }
  auto message = plugins::BuildSignedMessage(m, c.payloads, c.payload);
  if (!message) return Fail(message.error());
  auto sig = key.Sign(*message);
  if (!sig) return Fail(sig.error());
  return WritePackageText(m, c.payloads, c.payload, trust::HexEncode(*sig),
                          trust::HexEncode(key.PublicKey()));
}

}  // namespace torvane::tplugin
