// Package verification: the built-in key, Ed25519 signatures, executable hashes, manifest rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "plugins/manifest.hpp"

namespace torvane::plugins {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

// The first verification key compiled into the program (32 bytes).
Result<std::string> GetEmbeddedPublicKey();
// Every trusted key compiled into the program, in the order the build lists them.
Result<std::vector<std::string>> GetEmbeddedPublicKeys();
// Decodes a key given as 64 hexadecimal digits, with the messages of GetEmbeddedPublicKey.
Result<std::string> DecodePublicKey(std::string_view hex);
// Decodes a comma-separated list of such keys (spaces around a key are ignored).
Result<std::vector<std::string>> DecodePublicKeys(std::string_view list);
// How a key is named to users: its first 16 hexadecimal digits.
std::string KeyId(std::string_view public_key);

// Ed25519 (pure, no context) over `message`. A signature that is not 64 bytes does not verify.
bool VerifySignature(std::string_view public_key, std::string_view message,
                     std::string_view signature);

// SHA-256 of `payload` against `expected` (exact, lower-case comparison).
Status VerifyPayloadHashSingle(std::string_view payload, std::string_view expected);

// Reads and fully verifies a package with the built-in keys (any of them may have signed it);
// the result is trusted.
Result<PluginPackage> ExtractPackage(std::string_view bytes);
// The same with explicit 32-byte keys (the packaging tool verifies with the author's key).
Result<PluginPackage> ExtractPackageWithKeys(std::string_view bytes,
                                             const std::vector<std::string>& public_keys);
Result<PluginPackage> ExtractPackageWithKey(std::string_view bytes, std::string_view public_key);

// Whether `signature` (128 hexadecimal digits) over `message` was made by one of `public_keys`;
// gives the key that made it. Signed indexes and registries use it.
std::optional<std::string> FindSigner(const std::vector<std::string>& public_keys,
                                      std::string_view message, std::string_view signature);

// Name, version, author and, for non-core plugins, at least one command.
Status ValidateManifest(const PluginPackage& package);

}  // namespace torvane::plugins
