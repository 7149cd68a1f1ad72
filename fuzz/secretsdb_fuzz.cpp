// The decrypted secrets database: read, and what was read writes back readable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "roundtrip.hpp"
#include "secrets/types.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace secrets = torvane::secrets;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  torvane::fuzz::CheckRoundTrip(
      text, [](std::string_view t) { return secrets::ParseDatabase(t); },
      [](const secrets::Database& db) { return secrets::MarshalDatabase(db); }, "secrets");
  return 0;
}
