// Alias files (TOML): decoding plus the validator over every alias, then the per-value check.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "alias/parser.hpp"
#include "alias/validator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace alias = torvane::alias;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto validator = alias::NewValidator();
  auto file = alias::NewParser(validator).Parse(text);
  (void)file;
  (void)validator.SanitizeParamValue(text);
  (void)alias::FindPlaceholders(text);
  return 0;
}
