// Package verification: the built-in key, Ed25519 signatures, executable hashes, manifest rules.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "plugins/manifest.hpp"

namespace torvane::plugins {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

// The verification key compiled into the program (32 bytes).
Result<std::string> GetEmbeddedPublicKey();
// Decodes a key given as 64 hexadecimal digits, with the messages of GetEmbeddedPublicKey.
Result<std::string> DecodePublicKey(std::string_view hex);

// Ed25519 (pure, no context) over `message`. A signature that is not 64 bytes does not verify.
bool VerifySignature(std::string_view public_key, std::string_view message,
                     std::string_view signature);

// SHA-256 of `payload` against `expected` (exact, lower-case comparison).
Status VerifyPayloadHashSingle(std::string_view payload, std::string_view expected);

// Reads and fully verifies a package with the built-in key; the result is trusted.
Result<PluginPackage> ExtractPackage(std::string_view bytes);
// The same with an explicit 32-byte key (the packaging tool verifies with the author's key).
Result<PluginPackage> ExtractPackageWithKey(std::string_view bytes, std::string_view public_key);

// Name, version, author and, for non-core plugins, at least one command.
Status ValidateManifest(const PluginPackage& package);

}  // namespace torvane::plugins
