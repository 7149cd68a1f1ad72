#include "secrets/ssh/bcrypt_pbkdf.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "platform/secret_memory.hpp"
#include "secrets/ssh/blowfish.hpp"

namespace torvane::secrets::ssh {
namespace {

constexpr size_t kHashSize = 32;
constexpr size_t kDigestSize = 64;
using Digest = std::array<uint8_t, kDigestSize>;
using Block = std::array<uint8_t, kHashSize>;

std::string_view view(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

Digest sha512(std::string_view a, std::string_view b = {}) {
  Digest out{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int len = 0;
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx, a.data(), a.size()) != 1 ||
      EVP_DigestUpdate(ctx, b.data(), b.size()) != 1 ||
      EVP_DigestFinal_ex(ctx, out.data(), &len) != 1) {
    out.fill(0);  // libcrypto fails here only when out of memory; the caller's check fails
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

// The bcrypt core with a 64-byte hashed passphrase and salt: 64 rounds of the expensive key
// schedule, then 64 encryptions of a fixed text; the words come out little-endian.
Block bcryptHash(const Digest& pass, const Digest& salt) {
  static constexpr char kMagic[] = "OxychromaticBlowfishSwatDynamite";
  std::string_view p = view(pass.data(), pass.size());
  std::string_view s = view(salt.data(), salt.size());
  Blowfish bf;
  bf.ExpandWithSalt(s, p);
  for (int i = 0; i < 64; ++i) {
    bf.Expand0(s);
    bf.Expand0(p);
  }
  uint32_t words[kHashSize / 4];
  for (size_t i = 0; i < kHashSize / 4; ++i) {
    words[i] = 0;
    for (size_t k = 0; k < 4; ++k)
      words[i] = (words[i] << 8) | static_cast<uint8_t>(kMagic[4 * i + k]);
  }
  for (int i = 0; i < 64; ++i) {
    for (size_t w = 0; w < kHashSize / 4; w += 2) bf.Encrypt(&words[w], &words[w + 1]);
  }
  Block out{};
  for (size_t i = 0; i < kHashSize / 4; ++i) {
    for (size_t k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
  }
  platform::Wipe(words, sizeof(words));
  return out;
}

}  // namespace

Result<std::string> BcryptPbkdf(std::string_view passphrase, std::string_view salt, uint32_t rounds,
                                size_t size) {
  if (rounds < 1) return Fail("bcrypt_pbkdf: rounds must be at least 1");
  if (passphrase.empty() || salt.empty()) return Fail("bcrypt_pbkdf: empty passphrase or salt");
  if (size == 0 || size > kHashSize * kHashSize) return Fail("bcrypt_pbkdf: invalid key size");
  // Byte i of block n lands at i * stride + n: every block contributes to the whole key, so
  // a shorter key cannot be computed with less work.
  const size_t stride = (size + kHashSize - 1) / kHashSize;
  const size_t amount = (size + stride - 1) / stride;
  Digest pass = sha512(passphrase);
  std::string key(size, '\0');
  for (uint32_t count = 1; (count - 1) < stride; ++count) {
    const uint8_t count_be[4] = {static_cast<uint8_t>(count >> 24),
                                 static_cast<uint8_t>(count >> 16),
                                 static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    Digest s = sha512(salt, view(count_be, 4));
    Block tmp = bcryptHash(pass, s);
    Block out = tmp;
    for (uint32_t r = 1; r < rounds; ++r) {
      s = sha512(view(tmp.data(), tmp.size()));
      tmp = bcryptHash(pass, s);
      for (size_t j = 0; j < kHashSize; ++j) out[j] ^= tmp[j];
    }
    for (size_t i = 0; i < amount; ++i) {
      size_t dest = i * stride + (count - 1);
      if (dest >= size) break;
      key[dest] = static_cast<char>(out[i]);
    }
    platform::Wipe(tmp.data(), tmp.size());
    platform::Wipe(out.data(), out.size());
    platform::Wipe(s.data(), s.size());
  }
  platform::Wipe(pass.data(), pass.size());
  return key;
}

}  // namespace torvane::secrets::ssh
