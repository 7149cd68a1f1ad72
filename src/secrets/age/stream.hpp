// The age payload: a 16-byte nonce, then STREAM chunks of 64 KiB sealed with
// ChaCha20-Poly1305 under HKDF(file key, nonce, "payload").
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "secrets/age/crypto.hpp"

namespace torvane::secrets::age {

constexpr size_t kChunkSize = size_t{64} * 1024;
constexpr size_t kPayloadNonceSize = 16;

// Appends nonce and sealed chunks for `plaintext` to `out`.
Status EncryptPayload(const FileKey& file_key, std::string_view plaintext, std::string* out);

// Decrypts `payload` (nonce included). Verified chunks are appended to `out` as they
// open, so after a failure `out` holds exactly what was authenticated before it.
// A missing or short nonce is kMalformedHeader; anything after it kBadPayload.
Status DecryptPayload(const FileKey& file_key, std::string_view payload, std::string* out);

}  // namespace torvane::secrets::age
