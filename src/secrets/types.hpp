// Records of the secrets database and their JSON form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "secrets/timestamp.hpp"

namespace torvane::secrets {

using SecretType = std::string;

inline constexpr std::string_view kDatabaseVersion = "1.0";
// The tag that marks the default SMTP secret of the e-mail command.
inline constexpr std::string_view kDefaultSMTPTag = "smtp-tova";

struct SecretMetadata {
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
  std::optional<Timestamp> ExpiresAt;  // never set here; kept as read
  int64_t AccessCount = 0;
  Timestamp LastAccess;  // zero until the first Get
  std::vector<std::string> Tags;
  std::string Description;
};

struct Secret {
  std::string ID;  // version-4 UUID
  std::string Name;
  SecretType Type;
  std::map<std::string, std::string> Data;  // ordered: written in ascending byte order
  SecretMetadata Metadata;
};

struct Database {
  std::string Version;
  std::map<std::string, Secret> Secrets;  // by name
};

Database NewDatabase();

// Two-space indented JSON, members in record order, map keys sorted, optional members
// left out when absent or empty.
std::string MarshalDatabase(const Database& db);
// Reads the JSON document; a missing or null "secrets" gives an empty map.
Result<Database> ParseDatabase(std::string_view text);

// Overwrites every value of a secret's data before the memory is given back, so that freed
// heap blocks do not keep decrypted secrets.
void WipeData(std::map<std::string, std::string>& data);
void WipeDatabase(Database& db);

// A random version-4 UUID in lower-case 8-4-4-4-12 form.
Result<std::string> NewUUID();

}  // namespace torvane::secrets
