#include "plugins/signature.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "trust/crypto.hpp"
#include "trust/keys.hpp"
#include "trust/signature.hpp"

namespace torvane::plugins {

namespace {

// When no trusted key made the signature but the key the package names did, the package is
// intact and signed by someone this build does not trust: a different failure from tampering,
// and the user should hear which.
std::optional<Error> untrustedSigner(const PluginPackage& pkg,
                                     const std::vector<std::string>& public_keys) {
  if (pkg.claimed_signer.empty()) return std::nullopt;
  auto key = trust::HexDecode(pkg.claimed_signer);
  auto signature = trust::HexDecode(pkg.signature);
  if (!key || !signature) return std::nullopt;
  if (std::find(public_keys.begin(), public_keys.end(), *key) != public_keys.end()) {
    return std::nullopt;
  }
  if (!trust::VerifySignature(*key, pkg.signed_message, *signature)) return std::nullopt;
  return Error(fmt::format("plugin signature verification failed: the package is signed by key {}, "
                           "which this build does not trust",
                           trust::KeyId(*key)))
      .WithHint("torvane runs only packages signed with a key it was built to trust");
}

}  // namespace

Result<PluginPackage> ExtractPackageWithKeys(std::string_view bytes,
                                             const std::vector<std::string>& public_keys) {
  auto pkg = UnmarshalPackage(bytes);
  if (!pkg) return pkg;

  // The executables to check, in byte-wise key order (the older layout has one, unnamed).
  std::vector<trust::SignedPayload> payloads;
  if (pkg->MultiPlatform()) {
    for (const auto& [key, payload] : pkg->payloads) {
      auto expected = pkg->manifest.payload_hash.find(key);
      payloads.push_back({key, payload,
                          expected == pkg->manifest.payload_hash.end()
                              ? std::nullopt
                              : std::optional<std::string_view>(expected->second)});
    }
  } else {
    payloads.push_back({std::nullopt, pkg->payload, pkg->manifest.payload_hash_legacy});
  }
  auto signer =
      trust::VerifyPackageSignature(pkg->signed_message, pkg->signature, public_keys, payloads);
  if (!signer) {
    if (auto foreign = untrustedSigner(*pkg, public_keys)) return Fail(std::move(*foreign));
    return Fail(signer.error());
  }
  pkg->signed_by = std::move(*signer);
  return pkg;
}

Result<PluginPackage> ExtractPackageWithKey(std::string_view bytes, std::string_view public_key) {
  return ExtractPackageWithKeys(bytes, {std::string(public_key)});
}

Result<PluginPackage> ExtractPackage(std::string_view bytes) {
  // Reading comes first: an unreadable package reports that before any key problem.
  auto keys = trust::GetEmbeddedPublicKeys();
  if (!keys) {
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
