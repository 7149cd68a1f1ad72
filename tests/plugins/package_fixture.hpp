// Signed test packages made with the packaging tool's library and the test signing key.
#pragma once

#include <map>
#include <string>

#include "package_writer.hpp"
#include "plugins/manifest.hpp"

namespace torvane::testing {

const tplugin::SigningKey& TestKey();

// A small valid manifest: name "hello", one command "hello", created 2024-05-01T10:20:30Z.
plugins::PluginManifest SampleManifest(const std::string& name = "hello");

// A signed multi-platform package for `payloads` (hashes filled in).
std::string MultiPlatformPackage(const std::map<std::string, std::string>& payloads,
                                 plugins::PluginManifest manifest = SampleManifest());
// A signed older-layout package around `payload`.
std::string SinglePackage(const std::string& payload,
                          plugins::PluginManifest manifest = SampleManifest());

// Signs exactly what is given (no hash is filled in) and writes the package text.
std::string SignExactly(const plugins::PluginManifest& manifest,
                        const std::map<std::string, std::string>& payloads,
                        const std::string& payload);

}  // namespace torvane::testing
