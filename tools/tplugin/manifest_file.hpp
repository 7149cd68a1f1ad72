// Manifest files of `tplugin pack`: JSON read by the package reading rules, or TOML with the
// same keys.
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "plugins/manifest.hpp"

namespace torvane::tplugin {

// The manifest in `text`; `path` picks the syntax (".json" or else TOML) and prefixes errors.
Result<plugins::PluginManifest> ParseManifestFile(std::string_view text, std::string_view path);

}  // namespace torvane::tplugin
