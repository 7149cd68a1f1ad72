// The binary age file a fuzz input stands for: armoured inputs are decoded first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "secrets/age/armor.hpp"

inline std::optional<std::string> AgeFileFromInput(std::string_view text) {
  if (!text.starts_with("-----BEGIN")) return std::string(text);
  auto binary = torvane::secrets::age::ArmorDecode(text);
  if (!binary) return std::nullopt;
  return std::move(*binary);
}
