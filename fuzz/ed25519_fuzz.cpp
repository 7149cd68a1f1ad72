// Ed25519 verification against libcrypto's. The first byte picks raw input (key, signature and
// message straight from the data) or a signature made by a key of the harness over the message,
// with the data's bytes XORed into the signature (and, on request, the key). Both verifiers must
// agree, but for one known difference: libcrypto accepts public keys in non-canonical encoding
// (y >= p, or x = 0 with the sign bit set), which RFC 8032's decoding, and ours, refuse.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harness_key.hpp"
#include "package_writer.hpp"
#include "trust/ed25519.hpp"

namespace {

bool libcryptoVerify(const std::string& pub, std::string_view msg, const std::string& sig) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(pub.data()), pub.size());
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// The key's y (its low 255 bits) is not below p = 2^255 - 19, or it names a point with x = 0
// (y = 1 or y = p - 1) and still sets the sign bit.
bool nonCanonicalKey(const std::string& pub) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(pub[i]); };
  bool high_ones = (byte(31) & 0x7f) == 0x7f;
  for (size_t i = 1; i < 31 && high_ones; ++i) high_ones = byte(i) == 0xff;
  if (high_ones && byte(0) >= 0xed) return true;
  if ((byte(31) & 0x80) == 0) return false;
  bool y_is_one = byte(0) == 1, y_is_p_minus_1 = byte(0) == 0xec && high_ones;
  for (size_t i = 1; i < 31 && y_is_one; ++i) y_is_one = byte(i) == 0;
  y_is_one = y_is_one && (byte(31) & 0x7f) == 0;
  return y_is_one || y_is_p_minus_1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + 32 + 64) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  bool raw = (in[0] & 1) != 0;
  std::string pub(in.substr(1, 32)), sig(in.substr(33, 64));
  std::string_view msg = in.substr(97);
  if (!raw) {
    std::string good_pub = HarnessKey().PublicKey();
    auto good_sig = HarnessKey().Sign(msg);
    if (!good_sig) std::abort();
    // Zero masks keep the signature valid; the key changes only when the second bit asks.
    bool change_key = (in[0] & 2) != 0;
    for (size_t i = 0; i < 32; ++i) {
      pub[i] = static_cast<char>(good_pub[i] ^ (change_key ? pub[i] : 0));
    }
    for (size_t i = 0; i < 64; ++i) sig[i] = static_cast<char>(sig[i] ^ (*good_sig)[i]);
  }
  bool ours = torvane::trust::Ed25519Verify(pub, msg, sig);
  bool theirs = libcryptoVerify(pub, msg, sig);
  if (ours != theirs && !(theirs && nonCanonicalKey(pub))) std::abort();
  return 0;
}
