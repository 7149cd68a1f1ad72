// Plugin packages: reading and full verification with the built-in key; and, for inputs that
// read, the same contents signed by a key of the harness so the hash and manifest rules run too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "harness_key.hpp"
#include "plugins/manifest.hpp"
#include "plugins/signature.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace plugins = torvane::plugins;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto trusted = plugins::ExtractPackage(bytes);
  (void)trusted;

  auto pkg = plugins::UnmarshalPackage(bytes);
  if (!pkg) return 0;
  std::string resigned = Resigned(*pkg, HarnessKey());
  auto checked = plugins::ExtractPackageWithKey(resigned, HarnessKey().PublicKey());
  (void)checked;
  return 0;
}
