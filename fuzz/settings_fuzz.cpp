// The settings file (~/.torvane/config.toml): its TOML mapped onto the record's fields, and
// what was read written back as a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "roundtrip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace config = torvane::config;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  torvane::fuzz::CheckRoundTrip(
      text, [](std::string_view t) { return config::ParseConfig(t); },
      [](const config::Config& c) {
        // Whatever was read must save again: a setting that cannot be written back would
        // make the next change fail.
        auto written = config::MarshalConfig(c);
        if (!written) {
          std::fprintf(stderr, "settings: read but not writable: %s\n",
                       written.error().Message().c_str());
          std::abort();
        }
        return *written;
      },
      "settings");
  return 0;
}
