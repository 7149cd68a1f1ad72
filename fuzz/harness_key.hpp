// Signing keys for inputs that need a valid signature: one made once per fuzzing process, and
// the fixture key the fuzz build trusts.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "package_writer.hpp"
#include "plugins/manifest.hpp"
#include "trust/crypto.hpp"

inline const torvane::tplugin::SigningKey& HarnessKey() {
  static const torvane::tplugin::SigningKey key = [] {
    auto k = torvane::tplugin::SigningKey::Generate();
    if (!k) std::abort();
    return std::move(*k);
  }();
  return key;
}

// The package file of `pkg`'s members as read, signed by `key`.
inline std::string Resigned(const torvane::plugins::PluginPackage& pkg,
                            const torvane::tplugin::SigningKey& key) {
  auto signature = key.Sign(pkg.signed_message);
  if (!signature) std::abort();
  std::map<std::string, std::string> payloads;
  for (const auto& [platform, exe] : pkg.payloads) payloads.emplace(platform, std::string(exe));
  return torvane::tplugin::WritePackageText(pkg.manifest, payloads, pkg.payload,
                                            torvane::trust::HexEncode(*signature));
}
