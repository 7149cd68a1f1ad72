// Local product manifest: load with fallbacks, save in place.
#include "credits/manifest.hpp"

#include <ctime>

#include <cstdlib>
#include <filesystem>

#include "json/json.hpp"
#include "platform/fs.hpp"
#include "platform/replace.hpp"
#include "version/build_config.hpp"

namespace torvane::credits {

namespace {

int digits(std::string_view text, size_t at, size_t n) {
  if (at + n > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int daysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool IsRFC3339(std::string_view t) {
  int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':') {
    return false;
  }
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return false;
  }
  size_t i = 19;
  if (t[i] == '.') {
    size_t start = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start || i - start > 9) return false;
  }
  std::string_view zone = t.substr(i);
  if (zone == "Z") return true;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return false;
  int zh = digits(zone, 1, 2), zm = digits(zone, 4, 2);
  return zh >= 0 && zh <= 23 && zm >= 0 && zm <= 59;
}

std::string NowRFC3339() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec);
  if (ts.tv_nsec != 0) {
    std::string fraction = fmt::format("{:09}", ts.tv_nsec);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  offset = std::labs(offset);
  return out + fmt::format("{}{:02}:{:02}", sign, offset / 3600, offset / 60 % 60);
}

Credits DefaultCredits() {
  Credits c;
  c.author = build::kAuthor;
  c.email = build::kContactEmail;
  c.website = build::kWebsite;
  c.description = build::kDescription;
  c.contributors = std::vector<Contributor>{{build::kAuthor, kDefaultRole, ""}};
  return c;
}

Manifest getDefaultManifest() {
  Manifest m;
  m.version = Version{"1.0.0", "2024-01-01T00:00:00Z", "dev"};
  m.credits = DefaultCredits();
  m.last_updated = NowRFC3339();
  return m;
}

std::string MarshalManifest(const Manifest& m) {
  json::Value o = json::Value::Object();
  o.Add("version", m.version ? ToJSON(*m.version) : json::Value::Null());
  o.Add("credits", m.credits ? ToJSON(*m.credits) : json::Value::Null());
  o.Add("last_updated", json::Value::String(m.last_updated));
  return json::Write(o);
}

Result<Manifest> ParseManifest(std::string_view text) {
  auto doc = json::Parse(text);
  if (!doc) return Unexpected(doc.error());
  Manifest m;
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
  if (auto s = platform::MkdirAll(dir, 0755); !s) return Unexpected(s.error());
  return platform::JoinPath(dir, kManifestFile);
}

Result<Manifest> LoadManifest() {
  auto path = GetManifestPath();
  if (!path) return Unexpected(path.error());
  auto text = platform::ReadFile(*path);
  if (!text) {
    if (Is(text.error(), platform::kNotExist)) return getDefaultManifest();
    return Unexpected(text.error());
  }
  auto manifest = ParseManifest(*text);
  if (!manifest) return getDefaultManifest();
  return manifest;
}

Status SaveManifest(Manifest& manifest) {
  auto path = GetManifestPath();
  if (!path) return Unexpected(path.error());
  manifest.last_updated = NowRFC3339();
  // Replaced by rename: a full disk must not leave the previous copy cut short. A linked
  // manifest is replaced where the link points, as writing through the link would.
  namespace fs = std::filesystem;
  fs::path target = *path;
  std::error_code ec;
  for (int hops = 0; hops < 8 && fs::is_symlink(target, ec); ++hops) {
    fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return platform::ReplaceFile(target.string(), MarshalManifest(manifest), 0644);
}

}  // namespace torvane::credits
