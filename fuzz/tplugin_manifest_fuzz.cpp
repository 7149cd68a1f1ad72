// The manifest files of `tplugin pack`, in TOML (the input as it is) and JSON (the same text),
// then the manifest rules and the canonical form the signature covers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manifest_file.hpp"
#include "plugins/installer.hpp"
#include "plugins/manifest.hpp"

namespace {

void check(std::string_view text, std::string_view path) {
  namespace plugins = torvane::plugins;
  auto m = torvane::tplugin::ParseManifestFile(text, path);
  if (!m) return;
  (void)plugins::CheckManifestRules(*m);
  if (!plugins::MarshalManifest(*m)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, "manifest.toml");
  check(text, "manifest.json");
  return 0;
}
