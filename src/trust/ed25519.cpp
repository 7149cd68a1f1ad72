#include "trust/ed25519.hpp"



// SHA512_Init and friends run libcrypto's SHA-512 without the provider set-up EVP needs.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace torvane::trust {

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;
using Bytes32 = std::array<uint8_t, 32>;

constexpr u64 kMask51 = (u64{1} << 51) - 1;

// An element of GF(2^255 - 19) in five 51-bit limbs. Every operation leaves each limb below
// 2^52, which keeps the products of `mul` inside 128 bits.
struct Fe {
  u64 v[5];
};

constexpr Fe kZero{{0, 0, 0, 0, 0}};
constexpr Fe kOne{{1, 0, 0, 0, 0}};

u64 load64(const uint8_t* p) {
  u64 x;
  std::memcpy(&x, p, 8);
  return x;  // little-endian host (x86-64 and arm64 alike)
}

void carry(Fe& h) {
  for (int i = 0; i < 4; ++i) {
    h.v[i + 1] += h.v[i] >> 51;
    h.v[i] &= kMask51;
  }
  h.v[0] += 19 * (h.v[4] >> 51);
  h.v[4] &= kMask51;
}

Fe add(const Fe& a, const Fe& b) {
  Fe r;
  for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
  carry(r);
  return r;
}

// a - b + 4p, so that no limb goes below zero.
Fe sub(const Fe& a, const Fe& b) {
  Fe r;
  r.v[0] = a.v[0] + ((u64{1} << 53) - 76) - b.v[0];
  for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + ((u64{1} << 53) - 4) - b.v[i];
  carry(r);
  return r;
}

Fe neg(const Fe& a) { return sub(kZero, a); }

Fe mul(const Fe& a, const Fe& b) {
  const u64 a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const u64 b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
  const u64 b1_19 = 19 * b1, b2_19 = 19 * b2, b3_19 = 19 * b3, b4_19 = 19 * b4;
  u128 t0 =
      u128{a0} * b0 + u128{a1} * b4_19 + u128{a2} * b3_19 + u128{a3} * b2_19 + u128{a4} * b1_19;
  u128 t1 = u128{a0} * b1 + u128{a1} * b0 + u128{a2} * b4_19 + u128{a3} * b3_19 + u128{a4} * b2_19;
  u128 t2 = u128{a0} * b2 + u128{a1} * b1 + u128{a2} * b0 + u128{a3} * b4_19 + u128{a4} * b3_19;
  u128 t3 = u128{a0} * b3 + u128{a1} * b2 + u128{a2} * b1 + u128{a3} * b0 + u128{a4} * b4_19;
  u128 t4 = u128{a0} * b4 + u128{a1} * b3 + u128{a2} * b2 + u128{a3} * b1 + u128{a4} * b0;
  Fe r;
  t1 += t0 >> 51;
  r.v[0] = static_cast<u64>(t0) & kMask51;
  t2 += t1 >> 51;
  r.v[1] = static_cast<u64>(t1) & kMask51;
  t3 += t2 >> 51;
  r.v[2] = static_cast<u64>(t2) & kMask51;
  t4 += t3 >> 51;
  r.v[3] = static_cast<u64>(t3) & kMask51;
  r.v[4] = static_cast<u64>(t4) & kMask51;
  u128 low = u128{r.v[0]} + (t4 >> 51) * 19;
  r.v[0] = static_cast<u64>(low) & kMask51;
  r.v[1] += static_cast<u64>(low >> 51);
  return r;
}

Fe sq(const Fe& a) { return mul(a, a); }

// Little-endian 255-bit value; the top bit of the last byte is ignored.
Fe fromBytes(const uint8_t* s) {
  return Fe{{load64(s) & kMask51, (load64(s + 6) >> 3) & kMask51, (load64(s + 12) >> 6) & kMask51,
             (load64(s + 19) >> 1) & kMask51, (load64(s + 24) >> 12) & kMask51}};
}

// The canonical encoding (value below p).
Bytes32 toBytes(Fe t) {
  carry(t);
  carry(t);
  // Now below 2^255. Adding 19 carries out of bit 255 exactly when the value is p or more;
  // adding 2^255 - 19 more and dropping bit 255 then leaves the value mod p either way.
  t.v[0] += 19;
  carry(t);
  t.v[0] += (u64{1} << 51) - 19;
  for (int i = 1; i < 5; ++i) t.v[i] += (u64{1} << 51) - 1;
  for (int i = 0; i < 4; ++i) {
    t.v[i + 1] += t.v[i] >> 51;
    t.v[i] &= kMask51;
  }
  t.v[4] &= kMask51;
  const u64 w[4] = {t.v[0] | (t.v[1] << 51), (t.v[1] >> 13) | (t.v[2] << 38),
                    (t.v[2] >> 26) | (t.v[3] << 25), (t.v[3] >> 39) | (t.v[4] << 12)};
  Bytes32 out;
  std::memcpy(out.data(), w, 32);
  return out;
}

bool equal(const Fe& a, const Fe& b) { return toBytes(a) == toBytes(b); }
bool isNegative(const Fe& a) { return (toBytes(a)[0] & 1) != 0; }

// a^e for a little-endian exponent.
Fe pow(const Fe& a, const Bytes32& e) {
  Fe r = kOne;
  for (int bit = 255; bit >= 0; --bit) {
    r = sq(r);
    if ((e[bit / 8] >> (bit % 8)) & 1) r = mul(r, a);
  }
  return r;
}

Bytes32 exponent(uint8_t first, uint8_t last) {
  Bytes32 e;
  e.fill(0xff);
  e[0] = first;
  e[31] = last;
  return e;
}

Fe invert(const Fe& a) { return pow(a, exponent(0xeb, 0x7f)); }  // a^(p-2)

struct Point {
  Fe x, y, z, t;  // extended coordinates: x/z, y/z, and t/z = xy/z^2
};

struct Constants {
  Fe d, d2, sqrt_m1;
  Point base;
};

const Constants& constants();

// The x with x^2 = (y^2 - 1) / (d y^2 + 1) whose low bit is `sign`, if there is one.
bool recoverX(const Fe& y, bool sign, const Constants& c, Fe& x) {
  Fe y2 = sq(y);
  Fe u = sub(y2, kOne);
  Fe v = add(mul(c.d, y2), kOne);
  Fe v3 = mul(sq(v), v);
  Fe v7 = mul(sq(v3), v);
  x = mul(mul(u, v3), pow(mul(u, v7), exponent(0xfd, 0x0f)));  // (p-5)/8
  Fe vx2 = mul(v, sq(x));
  if (!equal(vx2, u)) {
    if (!equal(vx2, neg(u))) return false;
    x = mul(x, c.sqrt_m1);
  }
  if (equal(x, kZero) && sign) return false;
  if (isNegative(x) != sign) x = neg(x);
  return true;
}

const Constants& constants() {
  static const Constants c = [] {
    Constants k{};  // base is set last, from what recoverX finds
    k.d = neg(mul(Fe{{121665, 0, 0, 0, 0}}, invert(Fe{{121666, 0, 0, 0, 0}})));
    k.d2 = add(k.d, k.d);
    k.sqrt_m1 = pow(Fe{{2, 0, 0, 0, 0}}, exponent(0xfb, 0x1f));  // 2^((p-1)/4)
    Fe by = mul(Fe{{4, 0, 0, 0, 0}}, invert(Fe{{5, 0, 0, 0, 0}}));
    Fe bx;
    recoverX(by, false, k, bx);
    k.base = Point{bx, by, kOne, mul(bx, by)};
    return k;
  }();
  return c;
}

// RFC 8032 decoding: y below p, and a point on the curve.
bool decodePoint(const uint8_t* s, Point& p) {
  Fe y = fromBytes(s);
  Bytes32 canonical = toBytes(y);
  canonical[31] |= s[31] & 0x80;
  if (std::memcmp(canonical.data(), s, 32) != 0) return false;
  Fe x;
  if (!recoverX(y, (s[31] & 0x80) != 0, constants(), x)) return false;
  p = Point{x, y, kOne, mul(x, y)};
  return true;
}

Bytes32 encodePoint(const Point& p) {
  Fe zi = invert(p.z);
  Fe x = mul(p.x, zi);
  Bytes32 out = toBytes(mul(p.y, zi));
  out[31] |= static_cast<uint8_t>(isNegative(x) ? 0x80 : 0);
  return out;
}

// Unified addition for a = -1 (complete, so it doubles too).
Point addPoints(const Point& p, const Point& q) {
  const Constants& c = constants();
  Fe a = mul(sub(p.y, p.x), sub(q.y, q.x));
  Fe b = mul(add(p.y, p.x), add(q.y, q.x));
  Fe cc = mul(mul(p.t, c.d2), q.t);
  Fe d = mul(add(p.z, p.z), q.z);
  Fe e = sub(b, a), f = sub(d, cc), g = add(d, cc), h = add(b, a);
  return Point{mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

Point doublePoint(const Point& p) {
  Fe a = sq(p.x), b = sq(p.y);
  Fe c = add(sq(p.z), sq(p.z));
  Fe h = add(a, b);
  Fe e = sub(h, sq(add(p.x, p.y)));
  Fe g = sub(a, b);
  Fe f = add(c, g);
  return Point{mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

// Scalars mod L = 2^252 + 27742317777372353535851937790883648493, as four 64-bit limbs.
using Scalar = std::array<u64, 4>;
constexpr Scalar kL = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL};

bool lessThanL(const Scalar& s) {
  for (int i = 3; i >= 0; --i) {
    if (s[i] != kL[i]) return s[i] < kL[i];
  }
  return false;
}

void subtractL(Scalar& s) {
  u64 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u128 d = u128{s[i]} - kL[i] - borrow;
    s[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
}

Scalar scalarFromBytes(const uint8_t* p) {
  return {load64(p), load64(p + 8), load64(p + 16), load64(p + 24)};
}

// A 512-bit little-endian number mod L, by shifting in one bit at a time: the remainder stays
// below 2L < 2^254, so it never overflows its limbs.
Scalar reduce512(const uint8_t* h) {
  Scalar r{0, 0, 0, 0};
  for (int bit = 511; bit >= 0; --bit) {
    for (int i = 3; i > 0; --i) r[i] = (r[i] << 1) | (r[i - 1] >> 63);
    r[0] = (r[0] << 1) | ((h[bit / 8] >> (bit % 8)) & 1);
    if (!lessThanL(r)) subtractL(r);
  }
  return r;
}

bool scalarBit(const Scalar& s, int bit) { return ((s[bit / 64] >> (bit % 64)) & 1) != 0; }

}  // namespace

bool Ed25519Verify(std::string_view public_key, std::string_view message,
                   std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  const auto* pub = reinterpret_cast<const uint8_t*>(public_key.data());
  const auto* sig = reinterpret_cast<const uint8_t*>(signature.data());

  Scalar s = scalarFromBytes(sig + 32);
  if (!lessThanL(s)) return false;
  Point a;
  if (!decodePoint(pub, a)) return false;

  uint8_t digest[SHA512_DIGEST_LENGTH];
  SHA512_CTX ctx;
  SHA512_Init(&ctx);
  SHA512_Update(&ctx, sig, 32);
  SHA512_Update(&ctx, pub, 32);
  SHA512_Update(&ctx, message.data(), message.size());
  SHA512_Final(digest, &ctx);
  Scalar k = reduce512(digest);

  // [s]B + [k](-A), both scalars walked together from the top bit.
  const Point& b = constants().base;
  Point minus_a{neg(a.x), a.y, a.z, neg(a.t)};
  Point both = addPoints(b, minus_a);
  Point r{kZero, kOne, kOne, kZero};
  for (int bit = 255; bit >= 0; --bit) {
    r = doublePoint(r);
    bool sb = scalarBit(s, bit), kb = scalarBit(k, bit);
    if (sb && kb) {
      r = addPoints(r, both);
    } else if (sb) {
      r = addPoints(r, b);
    } else if (kb) {
      r = addPoints(r, minus_a);
    }
  }
  Bytes32 encoded = encodePoint(r);
  return std::memcmp(encoded.data(), sig, 32) == 0;
}

}  // namespace torvane::trust
