/*
 * Encrypts and decrypts the payload as a run of separately sealed chunks under one key. The key
 * comes from the file key and a random nonce stored in front of the chunks. Each chunk's own nonce
 * holds its position and a last-chunk flag, so reordered, missing or cut-off chunks fail to open.
 */
#include "secrets/age/stream.hpp"

#include <fmt/format.h>

#include "platform/random.hpp"
#include "secrets/age/format.hpp"

namespace torvane::secrets::age {
namespace {

constexpr size_t kSealedChunkSize = kChunkSize + kAeadTagSize;

// 11-byte big-endian counter, then the last-chunk flag.
void setNonce(uint8_t nonce[12], uint64_t counter, bool last) {
  for (int i = 0; i < 11; ++i) nonce[i] = 0;
  // Eight bytes hold any 64-bit counter, so bytes 0 to 2 stay zero. Counter 258 gives nonce[10] =
  // 2 and nonce[9] = 1.
  for (int i = 10; i >= 3 && counter != 0; --i) {
    nonce[i] = static_cast<uint8_t>(counter & 0xff);
    counter >>= 8;
  }
  nonce[11] = last ? 1 : 0;
}

Key32 payloadKey(const FileKey& file_key, std::string_view nonce) {
  return HkdfSha256(AsView(file_key), nonce, "payload");
}

Unexpected payloadError(std::string_view detail) {
  return Unexpected(KindError(kBadPayload, detail));
}

}  // namespace

Status EncryptPayload(const FileKey& file_key, std::string_view plaintext, std::string* out) {
  uint8_t stream_nonce[kPayloadNonceSize];
  if (auto st = platform::KernelRandom(stream_nonce, sizeof stream_nonce); !st) return st;
  std::string_view nonce_view(reinterpret_cast<const char*>(stream_nonce), sizeof stream_nonce);
  out->append(nonce_view);
  ChaChaPoly aead(payloadKey(file_key, nonce_view));
  // Rounds up: kChunkSize + 1 bytes make two chunks. Empty input still gets one, since the reader
  // insists on a final chunk.
  size_t chunks = plaintext.empty() ? 1 : (plaintext.size() + kChunkSize - 1) / kChunkSize;
  out->reserve(out->size() + plaintext.size() + chunks * kAeadTagSize);
  uint8_t nonce[12];
  for (size_t i = 0; i < chunks; ++i) {
    setNonce(nonce, i, i + 1 == chunks);
    auto st = aead.Seal(nonce, plaintext.substr(i * kChunkSize, kChunkSize), out);
    if (!st) return st;
  }
  return Ok();
}

// Plaintext is passed to out before the end is verified, so only an Ok status means the payload is
// complete.
Status DecryptPayload(const FileKey& file_key, std::string_view payload, std::string* out) {
  if (payload.size() < kPayloadNonceSize) {
    return Fail(KindError(kMalformedHeader, "payload nonce is missing or short"));
  }
  ChaChaPoly aead(payloadKey(file_key, payload.substr(0, kPayloadNonceSize)));
  std::string_view rest = payload.substr(kPayloadNonceSize);
  uint8_t nonce[12];
  for (uint64_t counter = 0;; ++counter) {
    if (rest.empty()) return payloadError("missing final chunk");
    std::string_view chunk = rest.substr(0, kSealedChunkSize);
    rest.remove_prefix(chunk.size());
    if (chunk.size() < kAeadTagSize) return payloadError("chunk is too short");
    // Only an empty payload may have an empty chunk, and then it is the first.
    if (chunk.size() == kAeadTagSize && counter != 0) {
      return payloadError("final chunk is empty");
    }
    bool last = chunk.size() < kSealedChunkSize;
    // A full-size chunk may be the final one; only the tag can tell.
    setNonce(nonce, counter, last);
    bool ok = aead.Open(nonce, chunk, out);
    if (!ok && !last) {
      last = true;
      setNonce(nonce, counter, true);
      ok = aead.Open(nonce, chunk, out);
    }
    if (!ok) return payloadError(fmt::format("chunk {} failed to authenticate", counter));
    if (last) {
      // Reached when a full-size chunk opened with the last flag but more bytes follow.
      if (!rest.empty()) return payloadError("trailing data after the final chunk");
      return Ok();
    }
  }
}

}  // namespace torvane::secrets::age
