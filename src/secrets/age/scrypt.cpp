/*
 * Derives a key with scrypt: PBKDF2 expands the password into p blocks, roMix stirs each block
 * through a large table, and a second PBKDF2 condenses the result into the key. The blocks run one
 * after another and share one table, so memory grows with n and r but not with p. Inside roMix the
 * work is done on 32-bit words by blockMix and blockMixXor, both built on salsa. An optional
 * control lets another thread follow the progress and cancel between batches of steps.
 */
#include "secrets/age/scrypt.hpp"

#include <openssl/evp.h>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/large_buffer.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/age/crypto.hpp"

namespace torvane::secrets::age {


namespace {

// Must stay a power of two minus one: i & 1023 is zero once in 1024 steps, and keepGoing adds this
// value plus one.
constexpr uint64_t kCancelCheckMask = 1023;

// Sixteen live words plus temporaries exceed the general-purpose registers; left to
// itself GCC spills the excess into vector registers, and on this class of CPU every
// vector integer instruction costs two cycles, which made the loop a third slower than
// spilling to the stack.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define SCRYPT_SCALAR __attribute__((target("general-regs-only")))
#else
#define SCRYPT_SCALAR
#endif

// c must lie between 1 and 31, since a shift by 32 is undefined; the callers pass 7, 9, 13 and 18.
SCRYPT_SCALAR inline uint32_t rotl(uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }

// t = Salsa20/8(t), on general-purpose registers.
SCRYPT_SCALAR inline void salsa(uint32_t* __restrict t) {
  // Working on copies keeps the input words in t for the final addition.
  uint32_t x0 = t[0], x1 = t[1], x2 = t[2], x3 = t[3], x4 = t[4], x5 = t[5], x6 = t[6], x7 = t[7],
           x8 = t[8], x9 = t[9], x10 = t[10], x11 = t[11], x12 = t[12], x13 = t[13], x14 = t[14],
           x15 = t[15];
  // Fully unrolled the four double rounds schedule as one block: a sixth faster here.
#pragma GCC unroll 4
  for (int i = 0; i < 8; i += 2) {
    // Column round. Each line uses the word the line before it has just changed, so the order
    // within a group of four is fixed.
    x4 ^= rotl(x0 + x12, 7);
    x8 ^= rotl(x4 + x0, 9);
    x12 ^= rotl(x8 + x4, 13);
    x0 ^= rotl(x12 + x8, 18);
    x9 ^= rotl(x5 + x1, 7);
    x13 ^= rotl(x9 + x5, 9);
    x1 ^= rotl(x13 + x9, 13);
    x5 ^= rotl(x1 + x13, 18);
    x14 ^= rotl(x10 + x6, 7);
    x2 ^= rotl(x14 + x10, 9);
    x6 ^= rotl(x2 + x14, 13);
    x10 ^= rotl(x6 + x2, 18);
    x3 ^= rotl(x15 + x11, 7);
    x7 ^= rotl(x3 + x15, 9);
    x11 ^= rotl(x7 + x3, 13);
    x15 ^= rotl(x11 + x7, 18);

    // Row round, the same pattern along the rows of the 4 by 4 matrix.
    x1 ^= rotl(x0 + x3, 7);
    x2 ^= rotl(x1 + x0, 9);
    x3 ^= rotl(x2 + x1, 13);
    x0 ^= rotl(x3 + x2, 18);
    x6 ^= rotl(x5 + x4, 7);
    x7 ^= rotl(x6 + x5, 9);
    x4 ^= rotl(x7 + x6, 13);
    x5 ^= rotl(x4 + x7, 18);
    x11 ^= rotl(x10 + x9, 7);
    x8 ^= rotl(x11 + x10, 9);
    x9 ^= rotl(x8 + x11, 13);
    x10 ^= rotl(x9 + x8, 18);
    x12 ^= rotl(x15 + x14, 7);
    x13 ^= rotl(x12 + x15, 9);
    x14 ^= rotl(x13 + x12, 13);
    x15 ^= rotl(x14 + x13, 18);
  }
  // Adding the input back is what makes the function hard to invert; the rounds alone are a
  // reversible permutation.
  t[0] += x0;
  t[1] += x1;
  t[2] += x2;
  t[3] += x3;
  t[4] += x4;
  t[5] += x5;
  t[6] += x6;
  t[7] += x7;
  t[8] += x8;
  t[9] += x9;
  t[10] += x10;
  t[11] += x11;
  t[12] += x12;
  t[13] += x13;
  t[14] += x14;
  t[15] += x15;
}

// out = BlockMix(in) for 2r sub-blocks of 16 words; `in` and `out` do not overlap.
SCRYPT_SCALAR inline void blockMix(const uint32_t* __restrict in, uint32_t* __restrict out,
                                   size_t r) {
  alignas(64) uint32_t t[16];
  // The chain starts from the last sub-block, so every output depends on it.
  for (int k = 0; k < 16; ++k) t[k] = in[(2 * r - 1) * 16 + k];
  for (size_t i = 0; i < 2 * r; ++i) {
    for (int k = 0; k < 16; ++k) t[k] ^= in[i * 16 + k];
    salsa(t);
    // Even sub-blocks go to the first half and odd ones to the second. With r = 8, i = 4 lands at
    // 2 and i = 5 at 2 + 8 = 10.
    uint32_t* dst = out + ((i / 2) + (i & 1) * r) * 16;
    for (int k = 0; k < 16; ++k) dst[k] = t[k];
  }
}

// out = BlockMix(x ^ v), without writing x ^ v anywhere.
SCRYPT_SCALAR inline void blockMixXor(const uint32_t* __restrict x, const uint32_t* __restrict v,
                                      uint32_t* __restrict out, size_t r) {
  alignas(64) uint32_t t[16];
  for (int k = 0; k < 16; ++k) t[k] = x[(2 * r - 1) * 16 + k] ^ v[(2 * r - 1) * 16 + k];
  for (size_t i = 0; i < 2 * r; ++i) {
    for (int k = 0; k < 16; ++k) t[k] ^= x[i * 16 + k] ^ v[i * 16 + k];
    salsa(t);
    uint32_t* dst = out + ((i / 2) + (i & 1) * r) * 16;
    for (int k = 0; k < 16; ++k) dst[k] = t[k];
  }
}

// Reports 1024 more steps and looks for cancellation. Out of line: the atomics cannot be
// inlined into the scalar-only code.
[[gnu::noinline]] bool keepGoing(ScryptControl* control) {
  if (control == nullptr) return true;
  // The batch is counted as it starts. Relaxed order is enough, because no other data is passed
  // through these atomics.
  control->steps.fetch_add(kCancelCheckMask + 1, std::memory_order_relaxed);
  return !control->cancel.load(std::memory_order_relaxed);
}

// RFC 7914 ROMix on one 128r-byte block held as little-endian words in `x`.
// False when cancelled.
SCRYPT_SCALAR bool roMix(uint32_t* x, uint32_t* scratch, uint32_t* v, uint64_t n, uint32_t r,
                         ScryptControl* control) {
  const size_t words = 32 * size_t{r};
  for (size_t k = 0; k < words; ++k) v[k] = x[k];
  // Fills v[1] to v[n-1], each entry mixed from the one before. The last mix is done after the
  // loop because its output belongs in x, not in the table.
  for (uint64_t i = 0; i + 1 < n; ++i) {
    if ((i & kCancelCheckMask) == 0 && !keepGoing(control)) return false;
    blockMix(v + i * words, v + (i + 1) * words, r);
  }
  blockMix(v + (n - 1) * words, x, r);
  uint32_t* a = x;
  uint32_t* b = scratch;
  for (uint64_t i = 0; i < n; ++i) {
    if ((i & kCancelCheckMask) == 0 && !keepGoing(control)) return false;
    // The mask works as a modulus because n is a power of two: with n = 8, a word of 29 picks
    // entry 5. One 32-bit word is enough as Scrypt keeps n at or below 2^32.
    uint64_t j = a[words - 16] & (n - 1);  // the last sub-block's first word
    blockMixXor(a, v + j * words, b, r);
    // Swapping the pointers saves copying a block at every step.
    uint32_t* swap = a;
    a = b;
    b = swap;
  }
  // The caller reads the result from x. The buffers trade places once per step, so an even n ends
  // in x and an odd one would end in scratch.
  if (a != x) {
    for (size_t k = 0; k < words; ++k) x[k] = a[k];
  }
  return true;
}

void toWords(const uint8_t* in, uint32_t* out, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    uint32_t w;
    // memcpy allows any alignment of the byte buffer.
    std::memcpy(&w, in + 4 * i, 4);
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    out[i] = w;
  }
}

void fromWords(const uint32_t* in, uint8_t* out, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    uint32_t w = in[i];
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    std::memcpy(out + 4 * i, &w, 4);
  }
}

}  // namespace

Result<std::string> Scrypt(std::string_view password, std::string_view salt, uint64_t n, uint32_t r,
                           uint32_t p, size_t key_len, ScryptControl* control) {
  // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 6 & 5 is 4.
  if (n < 2 || (n & (n - 1)) != 0) return Fail("scrypt: N must be a power of two above 1");
  if (r == 0 || p == 0 || uint64_t{r} * p >= (uint64_t{1} << 30)) {
    return Fail("scrypt: invalid r or p");
  }
  // Caps n * r at 2^32, so the table size 128 * r * n stays within 2^39 bytes and cannot overflow
  // 64 bits. With r = 8 the largest n is 2^29.
  if (n > (uint64_t{1} << 32) / r) return Fail("scrypt: parameters need too much memory");
  // PBKDF2 takes its lengths as int.
  constexpr uint64_t kIntMax = std::numeric_limits<int>::max();
  if (128 * uint64_t{r} * p > kIntMax) return Fail("scrypt: invalid r or p");
  if (password.size() > kIntMax || salt.size() > kIntMax || key_len > kIntMax) {
    return Fail("scrypt: input too long");
  }
  const size_t block_bytes = 128 * size_t{r};
  const size_t words = block_bytes / 4;

  auto memory = platform::LargeBuffer::Allocate(block_bytes * n);
  if (!memory) return Fail(memory.error());
  memory->PrefaultInBackground();

  std::vector<uint8_t> b(block_bytes * p);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), 1, EVP_sha256(), static_cast<int>(b.size()),
                        b.data()) != 1) {
    return Fail("scrypt: PBKDF2 failed");
  }
  std::vector<uint32_t> x(words);
  std::vector<uint32_t> scratch(words);
  auto* v = reinterpret_cast<uint32_t*>(memory->data());
  // v can be reused without clearing, because roMix writes every entry before it reads any.
  for (uint32_t i = 0; i < p; ++i) {
    toWords(b.data() + i * block_bytes, x.data(), words);
    if (!roMix(x.data(), scratch.data(), v, n, r, control)) return Fail("scrypt cancelled");
    fromWords(x.data(), b.data() + i * block_bytes, words);
  }
  std::string key(key_len, '\0');
  // The mixed blocks serve as the salt here, so b may be wiped only after this call.
  int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), b.data(),
                             static_cast<int>(b.size()), 1, EVP_sha256(), static_cast<int>(key_len),
                             reinterpret_cast<unsigned char*>(key.data()));
  platform::Wipe(b.data(), b.size());
  platform::Wipe(x.data(), x.size() * 4);
  platform::Wipe(scratch.data(), scratch.size() * 4);
  if (ok != 1) return Fail("scrypt: PBKDF2 failed");
  return key;
}

}  // namespace torvane::secrets::age
