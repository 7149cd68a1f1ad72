/*
 * Makes signed package text for the tests from a manifest and payload bytes. MultiPlatformPackage
 * and SinglePackage go through the packaging library's BuildPackage, while SignExactly composes
 * and signs the message itself, so a manifest with a missing or wrong hash can still carry a
 * genuine signature. They share the key from TestKey and dereference results directly, so callers
 * must pass contents the library accepts.
 */
#include "package_fixture.hpp"

#include <cstdlib>

#include "trust/crypto.hpp"

namespace torvane::testing {

const tplugin::SigningKey& TestKey() {
  // Loaded once, at the first call, and shared afterwards. A key that does not load aborts the
  // whole test program.
  static const tplugin::SigningKey key = [] {
    auto k = tplugin::SigningKey::Load(TORVANE_SIGNING_KEY);
    if (!k) std::abort();
    return std::move(*k);
  }();
  return key;
}

plugins::PluginManifest SampleManifest(const std::string& name) {
  plugins::PluginManifest m;
  m.name = name;
  m.version = "1.0.0";
  m.description = "Says hello";
  m.author = "Test Author";
  m.commands = std::vector<plugins::Command>{{name, "Say hello", name + " [who]", {}}};
  m.created_at = *plugins::ParseRFC3339("2024-05-01T10:20:30Z");
  m.build_info = {"1.0.0", "abc123"};
  return m;
}

std::string MultiPlatformPackage(const std::map<std::string, std::string>& payloads,
                                 plugins::PluginManifest manifest) {
  tplugin::PackageContents c{std::move(manifest), payloads, {}};
  return *tplugin::BuildPackage(std::move(c), TestKey());
}

std::string SinglePackage(const std::string& payload, plugins::PluginManifest manifest) {
  tplugin::PackageContents c{std::move(manifest), {}, payload};
  return *tplugin::BuildPackage(std::move(c), TestKey());
}

std::string SignExactly(const plugins::PluginManifest& manifest,
                        const std::map<std::string, std::string>& payloads,
                        const std::string& payload) {
  auto message = plugins::BuildSignedMessage(manifest, payloads, payload);
  auto sig = TestKey().Sign(*message);
  return tplugin::WritePackageText(manifest, payloads, payload, trust::HexEncode(*sig));
}

}  // namespace torvane::testing
