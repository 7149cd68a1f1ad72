// Signed documents: Ed25519 signatures by a trusted key over packages, the plugin index and the
// template registry, and the SHA-256 hashes a signed document vouches for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace torvane::trust {

inline constexpr size_t kSignatureSize = 64;

// Ed25519 (pure, no context) over `message`. A signature that is not 64 bytes does not verify.
bool VerifySignature(std::string_view public_key, std::string_view message,
                     std::string_view signature);

// Whether `signature` (64 bytes) over `message` was made by one of `public_keys`; gives the key
// that made it.
std::optional<std::string> FindSigner(const std::vector<std::string>& public_keys,
                                      std::string_view message, std::string_view signature);

// SHA-256 of `payload` against `expected` (exact, lower-case comparison).
Status VerifyPayloadHashSingle(std::string_view payload, std::string_view expected);

// The signature file's text: 128 lower-case hexadecimal digits and a line end.
std::string SignatureFileText(std::string_view signature);
// Checks `signature_text` (SignatureFileText form) over the exact bytes of `signed_bytes` with
// every key of `keys`; gives the key that signed. `what` names the document in errors.
Result<std::string> VerifyDetachedSignature(std::string_view signed_bytes,
                                            std::string_view signature_text,
                                            const std::vector<std::string>& keys,
                                            std::string_view what);

// An executable a package's signed message vouches for: its platform key (nullopt in the older
// one-executable layout) and the SHA-256 the manifest gives for it (nullopt: none given).
struct SignedPayload {
  std::optional<std::string_view> platform;
  std::string_view bytes;
  std::optional<std::string_view> sha256;
};

// Checks a package: `signature_hex` over `signed_message` by one of `public_keys`, then each
// payload against its hash. Gives the key that signed.
Result<std::string> VerifyPackageSignature(std::string_view signed_message,
                                           std::string_view signature_hex,
                                           const std::vector<std::string>& public_keys,
                                           const std::vector<SignedPayload>& payloads);

}  // namespace torvane::trust
