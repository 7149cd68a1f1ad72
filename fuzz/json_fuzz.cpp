// JSON reading: any input gives a value or an error, and a value writes out readable and stable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json.hpp"
#include "roundtrip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace json = torvane::json;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  torvane::fuzz::CheckRoundTrip(
      text, [](std::string_view t) { return json::Parse(t); },
      [](const json::Value& v) { return json::Write(v); }, "json");
  return 0;
}
