// The plugin index (index.json) and its signature file, fetched from the network: reading
// never crashes, and an index that reads writes out as one that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugins/index.hpp"
#include "roundtrip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  torvane::fuzz::CheckRoundTrip(
      text, [](std::string_view t) { return torvane::plugins::ParseIndex(t); },
      [](const torvane::plugins::PluginIndex& index) {
        return torvane::plugins::WriteIndex(index.plugins, index.validity);
      },
      "plugin index");
  // The signature check reads the last 129 bytes as a signature file over the rest.
  if (size > 129) {
    auto verified =
        torvane::plugins::VerifyIndex(text.substr(0, size - 129), text.substr(size - 129));
    (void)verified;
  }
  return 0;
}
