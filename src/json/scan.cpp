// SIMD string scanning. SSE2 is part of x86-64; AVX2 is used when the processor has it.
#include "json/scan.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace torvane::json {

namespace {

// The scalar form of the stop set. The vector versions below must match it byte for byte, or the
// result would depend on the length of the input and the processor.
inline bool isStringSpecial(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

inline bool isWriteSpecial(unsigned char c, bool html) {
  return isStringSpecial(c) || (html && (c == '<' || c == '>' || c == '&'));
}

#if defined(__x86_64__)

// A signed compare below 0x20 catches both control characters and bytes >= 0x80.
inline __m128i special16(__m128i v, bool html) {
  __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                           _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  m = _mm_or_si128(m, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  if (html) {
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  }
  return m;
}

const char* findSse2(const char* p, const char* end, bool html) {
  while (end - p >= 64) {
    __m128i a = special16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), html);
    __m128i b = special16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), html);
    __m128i c = special16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), html);
    __m128i d = special16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), html);
    // Only tells whether one of the 64 bytes is a hit; the 16-byte loop then starts at the same p
    // and finds which one.
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
    p += 64;
  }
  // Full blocks only, so no load reads past `end`; the last 0 to 15 bytes go through the scalar
  // loop.
  while (end - p >= 16) {
    int mask = _mm_movemask_epi8(special16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), html));
    // Bit i of the mask stands for byte i, so the lowest set bit is the first hit: mask 0b1000
    // gives p + 3. The zero test comes first because __builtin_ctz is undefined for 0.
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  while (p < end && !isWriteSpecial(static_cast<unsigned char>(*p), html)) ++p;
  return p;
}

// The attribute allows AVX2 instructions in this function alone, so it may run only after
// haveAvx2() has said yes.
__attribute__((target("avx2"))) inline __m256i special32(__m256i v, bool html) {
  __m256i m = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')),
                              _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')));
  // The same signed test as in special16, with the operands swapped to use a greater-than compare.
  m = _mm256_or_si256(m, _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v));
  if (html) {
    m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('<')));
    m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('>')));
    m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&')));
  }
  return m;
}

__attribute__((target("avx2"))) const char* findAvx2(const char* p, const char* end, bool html) {
  while (end - p >= 128) {
    __m256i a = special32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), html);
    __m256i b = special32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), html);
    __m256i c = special32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)), html);
    __m256i d = special32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96)), html);
    // testz against all ones gives 1 when no bit is set, so the negation means that some byte of
    // the 128 matched.
    if (!_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)),
                            _mm256_set1_epi8(-1))) {
      break;
    }
    p += 128;
  }
  while (end - p >= 32) {
    unsigned mask = static_cast<unsigned>(
        _mm256_movemask_epi8(special32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), html)));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
  // Fewer than 32 bytes are left; the SSE2 version finishes them and returns `end` if nothing
  // matches.
  return findSse2(p, end, html);
}

bool haveAvx2() {
  // Asked once and kept, since the answer does not change while the program runs.
  static const bool kHave = __builtin_cpu_supports("avx2");
  return kHave;
}

const char* find(const char* p, const char* end, bool html) {
  // Short strings are the common case outside package payloads; skip the dispatch for them.
  if (end - p < 64 || !haveAvx2()) return findSse2(p, end, html);
  return findAvx2(p, end, html);
}

#else

// The portable version gives the same results one byte at a time.
const char* find(const char* p, const char* end, bool html) {
  while (p < end && !isWriteSpecial(static_cast<unsigned char>(*p), html)) ++p;
  return p;
}

#endif

}  // namespace

// With html off, <, > and & count as plain text, so they do not interrupt the reader's bulk
// skipping.
const char* FindStringSpecial(const char* p, const char* end) { return find(p, end, false); }

const char* FindWriteSpecial(const char* p, const char* end, bool html) { return find(p, end, html); }

}  // namespace torvane::json
