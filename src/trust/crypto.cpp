#include "trust/crypto.hpp"

// SHA256_Init and friends are deprecated in favour of EVP, which is what costs the set-up.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/sha.h>

#include "core/error_format.hpp"
#include "platform/mapped_file.hpp"

namespace torvane::trust {

std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 15];
  }
  return out;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Result<std::string> HexDecode(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  // Characters are checked before the length, so "zz0" reports the bad byte first.
  for (size_t i = 0; i < hex.size(); ++i) {
    if (hexValue(hex[i]) < 0) {
      auto c = static_cast<unsigned char>(hex[i]);
      if (c >= 0x20 && c < 0x7F) return Failf("invalid byte: U+{:04X} '{}'", c, hex[i]);
      return Failf("invalid byte: U+{:04X}", c);
    }
  }
  if (hex.size() % 2 != 0) return Fail("odd length hex string");
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(hexValue(hex[2 * i]) << 4 | hexValue(hex[2 * i + 1]));
  }
  return out;
}

bool IsLowerHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string Sha256Hex(std::string_view bytes) {
  // The low-level interface runs the same processor-specific code without the provider set-up
  // the EVP interface costs a short run (about 2 ms here).
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, bytes.data(), bytes.size());
  SHA256_Final(md, &ctx);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(md), sizeof md));
}

Result<std::string> ComputeFileHash(const std::string& path) {
  auto file = platform::MappedFile::Open(path);
  if (!file) return Fail(file.error());
  std::string hash = Sha256Hex(file->bytes());
  if (file->Damaged()) return Fail(file->DamagedError());
  return hash;
}

}  // namespace torvane::trust
