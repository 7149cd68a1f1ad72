// The credits service's answers and the local credits document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "credits/manifest.hpp"
#include "credits/types.hpp"
#include "json/json.hpp"
#include "roundtrip.hpp"

// Sends one input down two paths: as a manifest through CheckRoundTrip, and as a JSON response
// whose data is then read as typed values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace credits = torvane::credits;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  torvane::fuzz::CheckRoundTrip(
      text, [](std::string_view t) { return credits::ParseManifest(t); },
      [](const credits::Manifest& m) { return credits::MarshalManifest(m); }, "credits manifest");

  auto value = torvane::json::Parse(text);
  if (!value) return 0;
  credits::APIResponse response;
  if (credits::FromJSON(*value, response)) {
    credits::Credits c;
    // The same data is tried both as credits and as a version; ToJSON runs only on what FromJSON
    // accepted.
    if (credits::FromJSON(response.data, c)) (void)credits::ToJSON(c);
    credits::Version v;
    if (credits::FromJSON(response.data, v)) (void)credits::ToJSON(v);
  }
  return 0;
}
