// Plugin packages: reading and full verification with the built-in key; and, for inputs that
// read, the same contents signed by a key of the harness so the hash and manifest rules run too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "harness_key.hpp"
#include "package_writer.hpp"
#include "plugins/manifest.hpp"
#include "plugins/signature.hpp"
#include "trust/crypto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace plugins = torvane::plugins;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto trusted = plugins::ExtractPackage(bytes);
  (void)trusted;

  auto pkg = plugins::UnmarshalPackage(bytes);
  if (!pkg) return 0;
  auto signature = HarnessKey().Sign(pkg->signed_message);
  if (!signature) std::abort();
  std::map<std::string, std::string> payloads;
  for (const auto& [key, exe] : pkg->payloads) payloads.emplace(key, std::string(exe));
  std::string resigned = torvane::tplugin::WritePackageText(
      pkg->manifest, payloads, pkg->payload, trust::HexEncode(*signature));
  auto checked = plugins::ExtractPackageWithKey(resigned, HarnessKey().PublicKey());
  (void)checked;
  return 0;
}
