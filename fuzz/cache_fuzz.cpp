// The manifest cache file (~/.torvane/cache/manifests.json) is read on every start.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugins/cache.hpp"
#include "roundtrip.hpp"

// Hands the input to CheckRoundTrip as cache text, with ParseCache to read it and SerializeCache
// to write the entries back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace plugins = torvane::plugins;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  torvane::fuzz::CheckRoundTrip(
      text, [](std::string_view t) { return plugins::ParseCache(t); },
      [](const plugins::CacheEntries& e) { return plugins::SerializeCache(e); }, "cache");
  return 0;
}
