// Package verification: the signed message and executables of a package, manifest rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "plugins/manifest.hpp"

namespace torvane::plugins {

// Reads and fully verifies a package with the built-in keys (any of them may have signed it);
// the result is trusted.
Result<PluginPackage> ExtractPackage(std::string_view bytes);
// The same with explicit 32-byte keys (the packaging tool verifies with the author's key).
Result<PluginPackage> ExtractPackageWithKeys(std::string_view bytes,
                                             const std::vector<std::string>& public_keys);
Result<PluginPackage> ExtractPackageWithKey(std::string_view bytes, std::string_view public_key);

// Name, version, author and, for non-core plugins, at least one command.
Status ValidateManifest(const PluginPackage& package);

}  // namespace torvane::plugins
