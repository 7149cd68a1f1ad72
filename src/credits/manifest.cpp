// Local product manifest: load with fallbacks, save in place.
#include "credits/manifest.hpp"

#include <filesystem>

#include "core/error_format.hpp"
#include "core/rfc3339.hpp"
#include "json/json.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "platform/replace.hpp"
#include "version/build_config.hpp"

namespace torvane::credits {

bool IsRFC3339(std::string_view t) {
  if (!rfc3339::Parse(t)) return false;
  // Nanoseconds at most: a longer fraction would not read back as written.
  if (t[19] != '.') return true;
  // The zone after the fraction stops the search, so a position is always found: in ".123Z" the Z
  // is at 23, and 23 - 20 = 3 digits.
  return t.find_first_not_of("0123456789", 20) - 20 <= 9;
}

std::string NowRFC3339() { return rfc3339::Format(platform::LocalNow()); }

Credits DefaultCredits() {
  Credits c;
  c.author = build::kAuthor;
  c.email = build::kContactEmail;
  c.website = build::kWebsite;
  c.description = build::kDescription;
  c.contributors = std::vector<Contributor>{{build::kAuthor, kDefaultRole, ""}};
  return c;
}

// The version record is fixed but last_updated is the time of the call, so two default manifests
// can differ.
Manifest getDefaultManifest() {
  Manifest m;
  m.version = Version{"1.0.0", "2024-01-01T00:00:00Z", "dev"};
  m.credits = DefaultCredits();
  m.last_updated = NowRFC3339();
  return m;
}

std::string MarshalManifest(const Manifest& m) {
  json::Value o = json::Value::Object();
  // Absent parts are written as null, which ParseManifest reads back as absent.
  o.Add("version", m.version ? ToJSON(*m.version) : json::Value::Null());
  o.Add("credits", m.credits ? ToJSON(*m.credits) : json::Value::Null());
  o.Add("last_updated", json::Value::String(m.last_updated));
  return json::Write(o);
}

Result<Manifest> ParseManifest(std::string_view text) {
  auto doc = json::Parse(text);
  if (!doc) return Unexpected(doc.error());
  Manifest m;
  // A bare null is a valid manifest with no version and no credits, so LoadManifest returns it as
  // it is and does not put the defaults in its place.
  if (doc->IsNull()) return m;
  if (!doc->IsObject()) {
    return Failf("cannot unmarshal {} into a manifest", json::TypeName(doc->type()));
  }
  if (const json::Value* v = doc->Find("version"); v != nullptr && !v->IsNull()) {
    m.version.emplace();
    if (auto s = FromJSON(*v, *m.version); !s) return Unexpected(s.error());
  }
  if (const json::Value* c = doc->Find("credits"); c != nullptr && !c->IsNull()) {
    m.credits.emplace();
    if (auto s = FromJSON(*c, *m.credits); !s) return Unexpected(s.error());
  }
  if (const json::Value* t = doc->Find("last_updated"); t != nullptr && !t->IsNull()) {
    // The type is tested first, so AsString is reached for strings only.
    if (!t->IsString() || !IsRFC3339(t->AsString())) {
      return Fail("field \"last_updated\" is not an RFC 3339 date-time");
    }
    m.last_updated = std::string(t->AsString());
  }
  return m;
}

Result<std::string> GetManifestPath() {
  auto home = platform::HomeDir();
  if (!home) return Unexpected(home.error());
  std::string dir = platform::JoinPath(platform::JoinPath(*home, ".config"), "torvane");
  // Loading comes through here too, so even a first read creates the directory.
  if (auto s = platform::MkdirAll(dir, platform::Protection::Shared); !s)
    return Unexpected(s.error());
  return platform::JoinPath(dir, kManifestFile);
}

Result<Manifest> LoadManifest() {
  auto path = GetManifestPath();
  if (!path) return Unexpected(path.error());
  auto text = platform::ReadFile(*path);
  if (!text) {
    // Only a missing file leads to the defaults here; another read failure is passed on, so that
    // it is not mistaken for a first run.
    if (Is(text.error(), platform::kNotExist)) return getDefaultManifest();
    return Unexpected(text.error());
  }
  auto manifest = ParseManifest(*text);
  // The parse error is dropped and the file is left as it is; its text is replaced only by a later
  // SaveManifest.
  if (!manifest) return getDefaultManifest();
  return manifest;
}

Status SaveManifest(Manifest& manifest) {
  auto path = GetManifestPath();
  if (!path) return Unexpected(path.error());
  // This changes the caller's manifest, and the new time stays there even if the write below
  // fails.
  manifest.last_updated = NowRFC3339();
  // Replaced by rename: a full disk must not leave the previous copy cut short. A linked
  // manifest is replaced where the link points, as writing through the link would.
  namespace fs = std::filesystem;
  fs::path target = *path;
  std::error_code ec;
  // A path that does not exist is no symlink, so a first save skips the loop. The hop limit ends
  // the walk when links point at each other.
  for (int hops = 0; hops < 8 && fs::is_symlink(target, ec); ++hops) {
    fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    // A relative link is resolved from the directory that holds it: a link at a/m pointing to
    // ../b/m leads to a/../b/m.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return platform::ReplaceFile(target.string(), MarshalManifest(manifest),
                               platform::Protection::Shared);
}

}  // namespace torvane::credits
