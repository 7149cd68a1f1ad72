// The local product manifest: the last credits known, kept under the user's configuration
// directory.
#pragma once

#include <optional>
#include <string>

#include "core/error.hpp"
#include "credits/types.hpp"

namespace torvane::credits {

inline constexpr char kManifestFile[] = "torvane-manifest.json";
inline constexpr char kDefaultRole[] = "Creator & Lead Developer";

struct Manifest {
  std::optional<Version> version;
  std::optional<Credits> credits;
  std::string last_updated = "0001-01-01T00:00:00Z";  // RFC 3339, as read or stamped
};

// "<home>/.config/torvane/torvane-manifest.json"; creates the directory (0755).
Result<std::string> GetManifestPath();

// The manifest on disk; the defaults when the file is missing or is not a valid manifest.
// Other read failures are errors.
Result<Manifest> LoadManifest();

// Stamps last_updated with the current time and writes the file (0644) in place.
Status SaveManifest(Manifest& manifest);

Manifest getDefaultManifest();

// The credits built into the program: author, contact, website, description and the author
// as the one contributor.
Credits DefaultCredits();

// The JSON text of a manifest: two-space indentation, members in record order.
std::string MarshalManifest(const Manifest& manifest);
Result<Manifest> ParseManifest(std::string_view text);

// The current time as RFC 3339 with nanoseconds (trailing zeros dropped) and the local
// zone's offset ("Z" for UTC).
std::string NowRFC3339();
// Whether `text` is an RFC 3339 date-time.
bool IsRFC3339(std::string_view text);

}  // namespace torvane::credits
