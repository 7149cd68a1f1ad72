#include "core/base64.hpp"

#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace torvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kBad = 0x01FFFFFF;

// One table per position of a four-character group: each maps a character to its six bits
// already shifted into place in the little-endian word of the three output bytes, or to kBad.
// OR-ing four lookups yields the bytes, and any invalid character sets bit 24 or higher.
struct Tables {
  std::array<uint32_t, 256> d0, d1, d2, d3;
  std::array<int8_t, 256> value;
};

constexpr Tables makeTables() {
  Tables t{};
  for (int c = 0; c < 256; ++c) {
    t.d0[c] = t.d1[c] = t.d2[c] = t.d3[c] = kBad;
    t.value[c] = -1;
  }
  for (uint32_t v = 0; v < 64; ++v) {
    auto c = static_cast<unsigned char>(kAlphabet[v]);
    t.value[c] = static_cast<int8_t>(v);
    t.d0[c] = v << 2;
    t.d1[c] = (v >> 4) | ((v & 0x0F) << 12);
    t.d2[c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
    t.d3[c] = v << 16;
  }
  return t;
}

constexpr Tables kTables = makeTables();

inline uint32_t group(const unsigned char* p) {
  return kTables.d0[p[0]] | kTables.d1[p[1]] | kTables.d2[p[2]] | kTables.d3[p[3]];
}

Error illegalAt(size_t offset) {
  return Error(fmt::format("illegal base64 data at input byte {}", offset));
}

// Finds the first offending character of a group that failed the fast path.
size_t badOffset(const unsigned char* p, size_t base) {
  for (size_t i = 0; i < 4; ++i) {
    if (kTables.value[p[i]] < 0) return base + i;
  }
  return base;
}

#if defined(__x86_64__)
// 32 characters to 24 bytes per step (the classic pshufb range check and pack). Stops before a
// block holding anything but alphabet characters; the scalar loop then finds the exact
// offender. Returns the number of groups decoded. Each step stores 32 bytes, so at least
// `tail_groups` groups must follow the last block for the extra 8 bytes to land on.
__attribute__((target("avx2"))) size_t decodeAvx2(const unsigned char* in, size_t groups,
                                                  unsigned char* out) {
  const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11,
                                          0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                          0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                                          0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0,
                                            0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2f);
  const __m256i pack_shuffle = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1,
                                                -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12,
                                                -1, -1, -1, -1);
  const __m256i pack_permute = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
  size_t g = 0;
  for (; g + 8 + 3 < groups; g += 8) {
    __m256i str = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * g));
    __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), mask_2f);
    __m256i lo_nibbles = _mm256_and_si256(str, mask_2f);
    __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    __m256i eq_2f = _mm256_cmpeq_epi8(str, mask_2f);
    __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(eq_2f, hi_nibbles));
    str = _mm256_add_epi8(str, roll);
    __m256i merged = _mm256_maddubs_epi16(str, _mm256_set1_epi32(0x01400140));
    __m256i words = _mm256_madd_epi16(merged, _mm256_set1_epi32(0x00011000));
    __m256i bytes = _mm256_shuffle_epi8(words, pack_shuffle);
    bytes = _mm256_permutevar8x32_epi32(bytes, pack_permute);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * g), bytes);
  }
  return g;
}

bool haveAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

Result<size_t> Base64DecodedSize(std::string_view text) {
  if (text.size() % 4 != 0) return Fail(illegalAt(text.size() / 4 * 4));
  size_t n = text.size() / 4 * 3;
  if (!text.empty() && text.back() == '=') --n;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --n;
  return n;
}

Status Base64DecodeInto(std::string_view text, char* out) {
  return Base64DecodePiece(text, out, true, 0);
}

Status Base64DecodePiece(std::string_view text, char* out, bool final_piece, size_t offset) {
  if (text.size() % 4 != 0) return Fail(illegalAt(offset + text.size() / 4 * 4));
  if (text.empty()) return Ok();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t groups = text.size() / 4;
  auto* o = reinterpret_cast<unsigned char*>(out);

  // All groups but the last: eight characters at a time, four-byte stores that the next store
  // overwrites, so the final full group of this loop stops one group early.
  size_t g = 0;
#if defined(__x86_64__)
  // The last group stays for the padding rules below.
  if (groups > 1 && haveAvx2()) g = decodeAvx2(in, groups - 1, o);
#endif
  for (; g + 2 < groups; g += 2) {
    uint32_t a = group(in + 4 * g);
    uint32_t b = group(in + 4 * g + 4);
    if ((a | b) >= kBad) {
      size_t at = a >= kBad ? badOffset(in + 4 * g, 4 * g) : badOffset(in + 4 * g + 4, 4 * g + 4);
      return Fail(illegalAt(offset + at));
    }
    std::memcpy(o + 3 * g, &a, 4);
    std::memcpy(o + 3 * g + 3, &b, 4);
  }
  for (; g + 1 < groups; ++g) {
    uint32_t a = group(in + 4 * g);
    if (a >= kBad) return Fail(illegalAt(offset + badOffset(in + 4 * g, 4 * g)));
    o[3 * g] = static_cast<unsigned char>(a);
    o[3 * g + 1] = static_cast<unsigned char>(a >> 8);
    o[3 * g + 2] = static_cast<unsigned char>(a >> 16);
  }

  // The last group may carry one or two "=".
  const unsigned char* p = in + 4 * g;
  const size_t base = offset + 4 * g;
  int pad = !final_piece || p[3] != '=' ? 0 : (p[2] == '=' ? 2 : 1);
  int v[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 - pad; ++i) {
    v[i] = kTables.value[p[i]];  // NOLINT(bugprone-signed-char-misuse): a number, -1 for none
    if (v[i] < 0) return Fail(illegalAt(base + static_cast<size_t>(i)));
  }
  uint32_t bits = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                  (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
  // Bits below the last whole byte must be zero: otherwise two spellings decode alike.
  if ((pad == 2 && (bits & 0xFFFF) != 0) || (pad == 1 && (bits & 0xFF) != 0)) {
    return Fail(illegalAt(base + static_cast<size_t>(3 - pad)));
  }
  unsigned char* q = o + 3 * g;
  q[0] = static_cast<unsigned char>(bits >> 16);
  if (pad < 2) q[1] = static_cast<unsigned char>(bits >> 8);
  if (pad < 1) q[2] = static_cast<unsigned char>(bits);
  return Ok();
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string_view clean = text;
  std::string filtered;
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    filtered.reserve(text.size());
    for (char c : text) {
      if (c != '\r' && c != '\n') filtered += c;
    }
    clean = filtered;
  }
  auto size = Base64DecodedSize(clean);
  if (!size) return Fail(size.error());
  std::string out(*size, '\0');
  if (auto st = Base64DecodeInto(clean, out.data()); !st) return Fail(st.error());
  return out;
}

namespace {

std::string encode(std::string_view bytes, bool pad) {
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0, o = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t{in[i]} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{in[i + 1]} << 8;
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    if (i + 1 < bytes.size()) {
      out[o++] = kAlphabet[(v >> 6) & 63];
    } else if (pad) {
      out[o++] = '=';
    }
    if (pad) out[o++] = '=';
  }
  out.resize(o);
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) { return encode(bytes, true); }
std::string Base64EncodeRaw(std::string_view bytes) { return encode(bytes, false); }

std::optional<std::string> Base64DecodeRaw(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int8_t v = kTables.value[static_cast<uint8_t>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // Canonical: the bits left over after the last whole byte must be zero.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<std::string> Base64DecodePadded(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') {
    pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  }
  return Base64DecodeRaw(text.substr(0, text.size() - pad));
}

}  // namespace torvane
