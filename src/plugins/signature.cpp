#include "plugins/signature.hpp"

#include <vector>

#include "trust/keys.hpp"
#include "trust/signature.hpp"

namespace torvane::plugins {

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
  if (!signer) return Fail(signer.error());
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
  if ((!m.commands || m.commands->empty()) && !m.is_core) {
    return Fail("non-core plugins must define at least one command");
  }
  return Ok();
}

}  // namespace torvane::plugins
