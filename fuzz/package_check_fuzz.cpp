// The check every installed package passes (plugin install, upgrade, info, tplugin verify):
// reading, verification with the built-in keys and the manifest rules. The same contents are
// also re-signed with the fixture key the fuzz build trusts, so that the rules run on every
// input that reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "harness_key.hpp"
#include "plugins/installer.hpp"
#include "plugins/manifest.hpp"

namespace {

const torvane::tplugin::SigningKey& TrustedKey() {
  static const torvane::tplugin::SigningKey key = [] {
    auto k = torvane::tplugin::SigningKey::Load(TORVANE_FUZZ_SIGNING_KEY);
    if (!k) std::abort();
    return std::move(*k);
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace plugins = torvane::plugins;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)plugins::CheckPackage(bytes);

  auto pkg = plugins::UnmarshalPackage(bytes);
  if (!pkg) return 0;
  (void)plugins::CheckManifestRules(pkg->manifest);
  std::string resigned = Resigned(*pkg, TrustedKey());
  auto checked = plugins::CheckPackage(resigned);
  // A package that passed names a file the installer can create.
  if (checked && !plugins::ValidatePluginName(checked->package.manifest.name)) std::abort();
  return 0;
}
