// The template registry's answer (registry.json), fetched from the network.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "alias/template.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto registry = torvane::alias::ParseRegistry(text);
  (void)registry;
  return 0;
}
