/*
 * Decides whether package bytes are accepted: reads them, finds a key whose Ed25519 signature fits
 * the signed message, and then compares SHA-256 hashes of the executables with those in the
 * manifest. The manifest is itself part of the signed message, so its hashes count only once a
 * signer is found. Keys come from a build constant or from the caller. ValidateManifest is a
 * separate step that no extraction function here calls.
 */
#include "plugins/signature.hpp"

#include <vector>

#include "core/strings.hpp"
#include "plugins/crypto.hpp"
#include "plugins/ed25519.hpp"
#include "plugins/parallel.hpp"
#include "version/build_config.hpp"

namespace torvane::plugins {

Result<std::string> DecodePublicKey(std::string_view hex) {
  if (hex.empty()) return Fail("no embedded public key configured");
  auto key = HexDecode(hex);
  if (!key) return Wrap(key.error(), "invalid embedded public key");
  if (key->size() != kPublicKeySize) return Fail("invalid embedded public key size");
  return key;
}

Result<std::vector<std::string>> DecodePublicKeys(std::string_view list) {
  std::vector<std::string> keys;
  for (const auto& item : strings::Split(list, ',')) {
    auto key = DecodePublicKey(strings::Trim(item, " "));
    // One bad key fails the whole list, so a shorter list is never used in its place.
    if (!key) return Fail(key.error());
    keys.push_back(std::move(*key));
  }
  return keys;
}

Result<std::vector<std::string>> GetEmbeddedPublicKeys() {
  return DecodePublicKeys(build::kPluginPublicKeyHex);
}

Result<std::string> GetEmbeddedPublicKey() {
  auto keys = GetEmbeddedPublicKeys();
  if (!keys) return Fail(keys.error());
  return std::move(keys->front());
}

// Sixteen digits are the first 8 bytes of the key.
std::string KeyId(std::string_view public_key) { return HexEncode(public_key).substr(0, 16); }

// Takes the signature as raw bytes, since VerifySignature turns away any length but 64. Keys are
// tried in list order and the first match is returned.
std::optional<std::string> FindSigner(const std::vector<std::string>& public_keys,
                                      std::string_view message, std::string_view signature) {
  for (const auto& key : public_keys) {
    if (VerifySignature(key, message, signature)) return key;
  }
  return std::nullopt;
}

bool VerifySignature(std::string_view public_key, std::string_view message,
                     std::string_view signature) {
  if (public_key.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
  return Ed25519Verify(public_key, message, signature);
}

namespace {

Status checkHash(std::string_view computed, std::string_view expected) {
  if (expected.empty()) return Fail("empty expected hash");
  if (computed != expected) return Failf("hash mismatch: expected {}, got {}", expected, computed);
  return Ok();
}

}  // namespace

Status VerifyPayloadHashSingle(std::string_view payload, std::string_view expected) {
  // Checked ahead of checkHash to spare hashing the payload when the result is already settled.
  if (expected.empty()) return Fail("empty expected hash");
  return checkHash(Sha256Hex(payload), expected);
}

Result<PluginPackage> ExtractPackageWithKeys(std::string_view bytes,
                                             const std::vector<std::string>& public_keys) {
  auto pkg = UnmarshalPackage(bytes);
  if (!pkg) return pkg;
  auto signature = HexDecode(pkg->signature);
  if (!signature) return Wrap(signature.error(), "invalid signature format");

  // The executables to check, in byte-wise key order (the older layout has one, unnamed).
  std::vector<std::string_view> payloads;
  if (pkg->MultiPlatform()) {
    for (const auto& [key, payload] : pkg->payloads) payloads.push_back(payload);
  } else {
    payloads.push_back(pkg->payload);
  }

  // The signature hashes the whole message with SHA-512 while the executables get SHA-256:
  // independent passes over large buffers, so they run side by side.
  std::optional<std::string> signer;
  // Sized beforehand, with hashes[i] belonging to payloads[i]. The two tasks write separate
  // variables, which are read only after RunBoth returns, so they need no lock.
  std::vector<std::string> hashes(payloads.size());
  RunBoth(
      pkg->signed_message.size() >= kParallelThreshold,
      [&] { signer = FindSigner(public_keys, pkg->signed_message, *signature); },
      [&] {
        for (size_t i = 0; i < payloads.size(); ++i) hashes[i] = Sha256Hex(payloads[i]);
      });
  // Comes before the hash checks because the expected hashes are taken from the manifest, which is
  // covered by this signature.
  if (!signer) return Fail("plugin signature verification failed (invalid or tampered package)");
  pkg->signed_by = std::move(*signer);

  if (!pkg->MultiPlatform()) {
    if (auto st = checkHash(hashes[0], pkg->manifest.payload_hash_legacy); !st) {
      return Wrap(st.error(), "payload hash verification failed");
    }
    return pkg;
  }
  // Walks in step with the loop that filled `payloads`: both go over the same map, so index i is
  // the same executable.
  size_t i = 0;
  for (const auto& [key, payload] : pkg->payloads) {
    auto expected = pkg->manifest.payload_hash.find(key);
    if (expected == pkg->manifest.payload_hash.end())
      return Failf("missing hash for platform {}", key);
    if (auto st = checkHash(hashes[i], expected->second); !st) {
      return WrapF(st.error(), "payload hash verification failed for {}: {}", key,
                   st.error().Message());
    }
    ++i;
  }
  return pkg;
}

Result<PluginPackage> ExtractPackageWithKey(std::string_view bytes, std::string_view public_key) {
  return ExtractPackageWithKeys(bytes, {std::string(public_key)});
}

Result<PluginPackage> ExtractPackage(std::string_view bytes) {
  // Reading comes first: an unreadable package reports that before any key problem.
  auto keys = GetEmbeddedPublicKeys();
  if (!keys) {
    // Parsed only to see whether reading fails; otherwise the package is dropped and the key error
    // returned.
    auto pkg = UnmarshalPackage(bytes);
    if (!pkg) return pkg;
    return Wrap(keys.error(), "failed to get public key");
  }
  return ExtractPackageWithKeys(bytes, *keys);
}

Status ValidateManifest(const PluginPackage& package) {
  const PluginManifest& m = package.manifest;
  if (m.name.empty()) return Fail("plugin name is required");
  if (m.version.empty()) return Fail("plugin version is required");
  if (m.author.empty()) return Fail("plugin author is required");
  // A missing list and an empty one count alike; a core plugin may have either.
  if ((!m.commands || m.commands->empty()) && !m.is_core) {
    return Fail("non-core plugins must define at least one command");
  }
  return Ok();
}

}  // namespace torvane::plugins
