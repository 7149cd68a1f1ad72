/*
 * Turns a prefix and bytes into Bech32 text and back. Encoding regroups the bytes into 5-bit
 * values, computes a checksum over the expanded prefix and those values, and writes both through
 * the character table. Decoding splits at the separator, maps characters back to values, verifies
 * the checksum and regroups to bytes. Both directions share hrpExpand, polymod and convertBits, so
 * a change to one of these affects reading and writing together.
 */
#include "secrets/age/bech32.hpp"

#include <cstdint>
#include <vector>

#include "core/error_format.hpp"
#include "core/strings.hpp"

namespace torvane::secrets::age {
namespace {

// A character's index is its 5-bit value: 'q' is 0 and 'l' is 31. The digit '1' is absent, which
// keeps it free to act as the separator.
constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

uint32_t polymod(const std::vector<uint8_t>& values) {
  constexpr uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  uint32_t chk = 1;
  for (uint8_t v : values) {
    // The state is 30 bits wide: the top five are taken out here, the rest shift up by five, and
    // each set bit of `top` mixes in one constant.
    uint32_t top = chk >> 25;
    chk = (chk & 0x1ffffff) << 5 ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= kGen[i];
    }
  }
  return chk;
}

char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The checksum always covers the lower-case HRP.
std::vector<uint8_t> hrpExpand(std::string_view hrp) {
  std::vector<uint8_t> out;
  // Each character gives its high three bits, then after a zero its low five: 'a' (97) contributes
  // 3 and later 1.
  for (char c : hrp) out.push_back(static_cast<uint8_t>(strings::ToLowerAscii(c)) >> 5);
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<uint8_t>(strings::ToLowerAscii(c)) & 31);
  return out;
}

Result<std::vector<uint8_t>> convertBits(const std::vector<uint8_t>& in, int from, int to,
                                         bool pad) {
  uint32_t acc = 0;
  int bits = 0;
  std::vector<uint8_t> out;
  const uint32_t maxv = (1u << to) - 1;
  for (uint8_t v : in) {
    // Old bits fall off the top of `acc` on long input, which does no harm because only the lowest
    // `bits` bits are still needed.
    acc = acc << from | v;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<uint8_t>((acc >> bits) & maxv));
    }
  }
  if (pad) {
    // The last group is filled with zeros on the right: the byte 0xff gives 31, then its three
    // remaining bits give 28.
    if (bits > 0) out.push_back(static_cast<uint8_t>((acc << (to - bits)) & maxv));
  } else if (bits >= from) {
    // Three 5-bit values hold 15 bits, one byte and 7 over; that leftover contains a whole
    // needless value, so it is refused.
    return Fail("illegal zero padding");
  } else if (((acc << (to - bits)) & maxv) != 0) {
    return Fail("non-zero padding");
  }
  return out;
}

}  // namespace

Result<std::string> EncodeBech32(std::string_view hrp, std::string_view data) {
  std::vector<uint8_t> bytes(data.begin(), data.end());
  auto values = convertBits(bytes, 8, 5, true);
  if (!values) return Fail(values.error());
  bool upper = false;
  bool lower = false;
  for (char c : hrp) {
    if (c < 33 || c > 126) return Failf("invalid character in human-readable part");
    upper |= c >= 'A' && c <= 'Z';
    lower |= c >= 'a' && c <= 'z';
  }
  if (upper && lower) return Fail("mixed case human-readable part");
  std::vector<uint8_t> check = hrpExpand(hrp);
  check.insert(check.end(), values->begin(), values->end());
  // Six zeros hold the checksum's place; the XOR with 1 then makes the finished sequence come out
  // as 1, the result DecodeBech32 tests for.
  check.insert(check.end(), 6, 0);
  uint32_t mod = polymod(check) ^ 1;
  std::string out(hrp);
  out += '1';
  for (uint8_t v : *values) out += kCharset[v];
  // The checksum is written from its highest five bits down, with shifts of 25, 20 and so on to 0.
  for (int i = 0; i < 6; ++i) out += kCharset[(mod >> (5 * (5 - i))) & 31];
  if (upper) {
    for (char& c : out) c = toUpper(c);
  }
  return out;
}

Result<Bech32Data> DecodeBech32(std::string_view text) {
  bool upper = false;
  bool lower = false;
  for (char c : text) {
    upper |= c >= 'A' && c <= 'Z';
    lower |= c >= 'a' && c <= 'z';
  }
  if (upper && lower) return Fail("mixed case");
  // The last '1' is the separator, since the prefix may contain that digit itself. At least six
  // characters must follow it, which also keeps the later removal of six values from underflowing.
  size_t pos = text.rfind('1');
  if (pos == std::string_view::npos || pos < 1 || pos + 7 > text.size()) {
    return Fail("separator '1' at invalid position");
  }
  std::string_view hrp = text.substr(0, pos);
  for (char c : hrp) {
    if (c < 33 || c > 126) return Fail("invalid character in human-readable part");
  }
  std::vector<uint8_t> values;
  for (char c : text.substr(pos + 1)) {
    size_t d = kCharset.find(strings::ToLowerAscii(c));
    if (d == std::string_view::npos) return Fail("invalid character in data part");
    values.push_back(static_cast<uint8_t>(d));
  }
  std::vector<uint8_t> check = hrpExpand(hrp);
  check.insert(check.end(), values.begin(), values.end());
  if (polymod(check) != 1) return Fail("invalid checksum");
  values.resize(values.size() - 6);
  auto bytes = convertBits(values, 5, 8, false);
  if (!bytes) return Fail(bytes.error());
  return Bech32Data{std::string(hrp), std::string(bytes->begin(), bytes->end())};
}

}  // namespace torvane::secrets::age
