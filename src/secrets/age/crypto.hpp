// The primitives age is built from, over libcrypto: random bytes, HKDF and HMAC with
// SHA-256, ChaCha20-Poly1305 and X25519.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace torvane::secrets::age {

using Key32 = std::array<uint8_t, 32>;
using FileKey = std::array<uint8_t, 16>;

template <size_t N>
std::string_view AsView(const std::array<uint8_t, N>& a) {
  return {reinterpret_cast<const char*>(a.data()), N};
}

Key32 HmacSha256(std::string_view key, std::string_view data);
// HKDF-Extract then HKDF-Expand to 32 bytes (RFC 5869).
Key32 HkdfSha256(std::string_view ikm, std::string_view salt, std::string_view info);

bool ConstantTimeEqual(std::string_view a, std::string_view b);

constexpr size_t kAeadTagSize = 16;

// ChaCha20-Poly1305 with one key and a 12-byte nonce per call; the output is
// ciphertext followed by the tag. One context is reused for every chunk.
class ChaChaPoly {
 public:
  explicit ChaChaPoly(const Key32& key);
  ~ChaChaPoly();
  ChaChaPoly(const ChaChaPoly&) = delete;
  ChaChaPoly& operator=(const ChaChaPoly&) = delete;

  // Appends ciphertext and tag to `out`.
  Status Seal(const uint8_t nonce[12], std::string_view plaintext, std::string* out);
  // Appends the plaintext to `out` only when the tag verifies.
  bool Open(const uint8_t nonce[12], std::string_view sealed, std::string* out);

 private:
  Key32 key_;
  EVP_CIPHER_CTX* ctx_;
};

// Wraps and unwraps a file key under a one-time key (the all-zero nonce).
Result<std::string> SealFileKey(const Key32& key, const FileKey& file_key);
bool OpenFileKey(const Key32& key, std::string_view body, FileKey* file_key);

// The public key of an X25519 private scalar.
Result<Key32> X25519Public(const Key32& secret);
// The shared secret; fails for an all-zero result (low-order peer point).
Result<Key32> X25519Shared(const Key32& secret, const Key32& peer);

}  // namespace torvane::secrets::age
