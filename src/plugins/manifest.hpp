// Plugin package records, reading a package file and the canonical manifest serialisation.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "plugins/datetime.hpp"

namespace torvane::plugins {

// One top-level command offered by a plugin.
struct Command {
  std::string name;
  std::string description;
  std::string usage;
  std::vector<std::string> aliases;  // written only when not empty

  bool operator==(const Command&) const = default;
};

struct BuildInfo {
  std::string version;
  std::string commit;

  bool operator==(const BuildInfo&) const = default;
};

// Member order matters: the canonical form, and so the signature, follows it.
struct PluginManifest {
  std::string name;
  std::string version;
  std::string description;
  std::string author;
  std::optional<std::vector<Command>> commands;  // nullopt: missing or null (written null)
  bool is_core = false;
  DateTime created_at;
  BuildInfo build_info;
  std::optional<std::vector<std::string>> platforms;  // nullopt: missing or null
  std::map<std::string, std::string> payload_hash;    // std::map: byte-wise key order
  std::string payload_hash_legacy;

  bool operator==(const PluginManifest&) const = default;
};

// A whole package file. Executables are views into `storage`, which the package keeps alive;
// copies of a package share it.
struct PluginPackage {
  PluginManifest manifest;
  std::map<std::string, std::string_view> payloads;  // platform key -> executable
  std::string signature;                             // hexadecimal text as read
  // The public key the package says signed it, hexadecimal ("" when not given). Not covered
  // by the signature: used only to tell a key this build does not trust from tampering.
  std::string claimed_signer;
  std::string_view payload;                          // the single executable of the older layout

  // What the signature covers, built while reading: the canonical manifest directly followed
  // by the executables of the layout in force.
  std::string_view signed_message;
  std::shared_ptr<const void> storage;
  // Set by verification: the trusted key (32 bytes) whose signature matched.
  std::string signed_by;

  // The multi-platform layout is in force when "payloads" has an entry.
  bool MultiPlatform() const { return !payloads.empty(); }
};

// Reads a package by the member rules: any order, unknown members ignored, last duplicate wins,
// names matched exactly first and then ignoring case, null as the zero value. Executables are
// decoded straight into one buffer laid out as the signed message.
// Error: "failed to unmarshal package: <cause>".
Result<PluginPackage> UnmarshalPackage(std::string_view bytes);

// The canonical two-space JSON form of a manifest (no line end after the last brace).
Result<std::string> MarshalManifest(const PluginManifest& manifest);

// The signed message for a manifest and its executables, built afresh (the packaging tool and
// tests use it; reading builds it in place).
Result<std::string> BuildSignedMessage(const PluginManifest& manifest,
                                       const std::map<std::string, std::string>& payloads,
                                       std::string_view payload);

}  // namespace torvane::plugins
