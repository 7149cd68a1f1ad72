/*
 * Fetches the template registry, caches it on disk and installs templates from it into the alias
 * store. LoadRegistry uses a recent cached copy or else calls FetchRegistry, and both routes go
 * through verifiedRegistry, which checks the signature before parsing. A separate record of
 * addresses that have sent a signed registry lets a later answer without a signature be refused.
 * Installing goes from GetTemplate to TemplateFile, which reuses or downloads the file, and on to
 * Manager::InstallTemplateFile. FromSignedRegistry and SHA256 carry the registry's assurance along
 * to the downloaded file.
 */
#include "alias/template.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "alias/text.hpp"
#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "json/json.hpp"
#include "platform/dir_lock.hpp"
#include "platform/filetime.hpp"
#include "platform/fs.hpp"
#include "platform/replace.hpp"
#include "trust/crypto.hpp"
#include "trust/keys.hpp"
#include "trust/signature.hpp"
#include "ui/sanitize.hpp"
#include "version/build_config.hpp"

namespace torvane::alias {

const ErrorKind kTemplateNotFound{"template not found"};

namespace {

// Field readers in the manner of a struct decoder: absent or null members leave the
// zero value; any other type mismatch is an error naming the member.
struct Reader {
  // Both members only refer to data held elsewhere, so the parsed document has to outlive the
  // Reader.
  const json::Value& obj;
  std::string_view where;

  const json::Value* find(std::string_view key) const {
    // Treating null like an absent member here spares each reader its own null case.
    const json::Value* v = obj.Find(key);
    return (v == nullptr || v->IsNull()) ? nullptr : v;
  }
  Status mismatch(std::string_view key, std::string_view want) const {
    return Failf("{}.{}: expected {}", where, key, want);
  }
  Status str(std::string_view key, std::string& out) const {
    const json::Value* v = find(key);
    if (v == nullptr) return Ok();
    if (!v->IsString()) return mismatch(key, "a string");
    out = std::string(v->AsString());
    return Ok();
  }
  Status integer(std::string_view key, int64_t& out) const {
    const json::Value* v = find(key);
    if (v == nullptr) return Ok();
    std::string_view text = v->IsNumber() ? v->NumberText() : std::string_view();
    // The number's text is checked first, so 1.0 and 1e3 are refused although their values are
    // whole. A number that AsInt64 cannot convert gives the same error.
    if (!v->IsNumber() || text.find_first_of(".eE") != std::string_view::npos || !v->AsInt64(out)) {
      return mismatch(key, "an integer");
    }
    return Ok();
  }
  Status strings(std::string_view key, std::vector<std::string>& out) const {
    const json::Value* v = find(key);
    if (v == nullptr) return Ok();
    if (!v->IsArray()) return mismatch(key, "an array of strings");
    for (const auto& item : v->AsArray()) {
      if (!item.IsString()) return mismatch(key, "an array of strings");
      out.emplace_back(item.AsString());
    }
    return Ok();
  }
  // Each object of an array, decoded by `fn`.
  template <typename T, typename Fn>
  Status objects(std::string_view key, std::vector<T>& out, Fn fn) const {
    const json::Value* v = find(key);
    if (v == nullptr) return Ok();
    if (!v->IsArray()) return mismatch(key, "an array");
    for (const auto& item : v->AsArray()) {
      // A null item still adds an element with default fields, so `out` keeps the length and order
      // of the array.
      T value{};
      if (!item.IsNull()) {
        if (!item.IsObject()) return mismatch(key, "an array of objects");
        // The key becomes the `where` of the nested Reader, so a bad id in an entry reads
        // "templates.id: expected an integer", without the entry's index.
        if (auto st = fn(Reader{item, key}, value); !st) return st;
      }
      out.push_back(std::move(value));
    }
    return Ok();
  }
};

Status decodeTemplate(const Reader& r, TemplateMetadata& t) {
  // The braced list runs all reads, from left to right, before the loop looks at the first status.
  // One bad member therefore does not stop the others from being read, and the error returned is
  // the first in list order.
  for (auto st : {r.integer("id", t.ID), r.str("name", t.Name), r.str("short", t.ShortName),
                  r.str("description", t.Description), r.str("category", t.Category),
                  r.str("plugin", t.Plugin), r.strings("tags", t.Tags), r.str("version", t.Version),
                  r.str("download_url", t.DownloadURL), r.str("sha256", t.SHA256)}) {
    if (!st) return st;
  }
  return Ok();
}

Status decodeCategory(const Reader& r, TemplateCategory& c) {
  for (auto st :
       {r.str("name", c.Name), r.str("description", c.Description), r.integer("count", c.Count)}) {
    if (!st) return st;
  }
  return Ok();
}

Status decodeStats(const Reader& r, RegistryStats& s) {
  for (auto st : {r.integer("total_templates", s.TotalTemplates),
                  r.strings("plugins_used", s.PluginsUsed), r.str("last_updated", s.LastUpdated)}) {
    if (!st) return st;
  }
  return Ok();
}

// Only the haystack is lowered here; the query has to be lowered by the caller, as SearchTemplates
// does, or capitals in it would not match. An empty query is found in any text.
bool containsFolded(const std::string& haystack, const std::string& lowered_query) {
  return ToLower(haystack).find(lowered_query) != std::string::npos;
}

bool matches(const TemplateMetadata& t, const std::string& q) {
  if (containsFolded(t.Name, q) || containsFolded(t.ShortName, q) ||
      containsFolded(t.Description, q) || containsFolded(t.Category, q) ||
      containsFolded(t.Plugin, q)) {
    return true;
  }
  for (const auto& tag : t.Tags) {
    if (containsFolded(tag, q)) return true;
  }
  return false;
}

}  // namespace

// Does not look at signatures: Signed and FromSignedRegistry are set by verifiedRegistry
// afterwards. Members that are not read are ignored, and a document that is just null gives an
// empty registry.
Result<TemplateRegistry> ParseRegistry(std::string_view text) {
  auto doc = json::Parse(text);
  if (!doc) return Fail(doc.error());
  TemplateRegistry reg;
  if (doc->IsNull()) return reg;
  if (!doc->IsObject()) return Fail("registry: expected an object");
  Reader r{*doc, "registry"};
  for (auto st : {r.str("version", reg.Version), r.str("generated_at", reg.GeneratedAt),
                  r.str("description", reg.Description),
                  r.objects("templates", reg.Templates, decodeTemplate),
                  r.objects("categories", reg.Categories, decodeCategory)}) {
    if (!st) return Fail(st.error());
  }
  if (const json::Value* stats = r.find("stats")) {
    if (!stats->IsObject()) return Fail("registry.stats: expected an object");
    if (auto st = decodeStats(Reader{*stats, "stats"}, reg.Stats); !st) return Fail(st.error());
  }
  return reg;
}

// Uses the largest unit that fits and cuts off the rest: 150 seconds gives "2 minutes" and 49
// hours gives "2 days". A negative duration falls into the first branch and is shown in seconds.
std::string formatDuration(std::chrono::system_clock::duration d) {
  using std::chrono::duration_cast;
  using std::chrono::hours;
  using std::chrono::minutes;
  using std::chrono::seconds;
  if (d < minutes(1)) return fmt::format("{} seconds", duration_cast<seconds>(d).count());
  if (d < hours(1)) return fmt::format("{} minutes", duration_cast<minutes>(d).count());
  if (d < hours(24)) return fmt::format("{} hours", duration_cast<hours>(d).count());
  return fmt::format("{} days", duration_cast<hours>(d).count() / 24);
}

// An unset or empty variable means the built-in address. Trailing slashes are cut so that the same
// base written with or without one gives the same text, which matters because the record of signed
// registries compares addresses as plain strings.
std::string RegistryURL() {
  std::string base = platform::GetenvOr("TORVANE_REGISTRY_URL");
  if (base.empty()) base = build::kRegistryURL;
  return std::string(strings::TrimRight(base, "/")) + kRegistryPath;
}

// Members are initialised in the order the class declares them, and the three paths are built from
// the member cache_dir_, not from the parameter that was moved from. cache_dir_ therefore has to
// stay declared before them.
TemplateManager::TemplateManager(std::string cache_dir, std::chrono::milliseconds timeout)
    : cache_dir_(std::move(cache_dir)),
      registry_file_(platform::JoinPath(cache_dir_, data_dir::kTemplateRegistryFile)),
      templates_dir_(platform::JoinPath(cache_dir_, data_dir::kTemplatesDir)),
      signed_file_(platform::JoinPath(cache_dir_, data_dir::kSignedRegistriesFile)),
      http_client_(timeout) {}

Result<TemplateManager> TemplateManager::New(const std::string& cache_dir,
                                             std::chrono::milliseconds timeout) {
  TemplateManager m(cache_dir, timeout);
  if (auto st = platform::MkdirAll(m.cache_dir_, platform::Protection::Shared); !st) {
    return Wrap(st.error(), "failed to create cache directory");
  }
  if (auto st = platform::MkdirAll(m.templates_dir_, platform::Protection::Shared); !st) {
    return Wrap(st.error(), "failed to create templates directory");
  }
  return m;
}

namespace {

// The registry read from `text`, checked against `signature` when there is one.
Result<TemplateRegistry> verifiedRegistry(std::string_view text,
                                          const std::optional<std::string>& signature) {
  // The signature covers the exact bytes, so it is checked on the raw text before any parsing. A
  // signature that is present but does not verify is an error and never falls back to unsigned;
  // whether a registry without one is acceptable is for the callers to decide.
  if (signature) {
    auto keys = trust::GetEmbeddedPublicKeys();
    if (!keys) return Wrap(keys.error(), "failed to get public key");
    auto signer = trust::VerifyDetachedSignature(text, *signature, *keys, "registry");
    if (!signer) return Fail(signer.error());
  }
  auto reg = ParseRegistry(text);
  if (!reg) return Wrap(reg.error(), "failed to parse registry");
  reg->Signed = signature.has_value();
  // Copied to each template because ListTemplates and GetTemplate hand out templates without their
  // registry, and DownloadTemplate still needs to know.
  for (auto& t : reg->Templates) t.FromSignedRegistry = reg->Signed;
  return reg;
}

}  // namespace

// Returns nullopt when the server has no signature and an error when that could not be found out.
// A network failure or a status such as 500 thus stops the fetch instead of passing for an
// unsigned registry.
Result<std::optional<std::string>> TemplateManager::fetchSignature() const {
  auto resp = http_client_.Get(RegistryURL() + kSignatureSuffix, kMaxSignatureBytes);
  if (!resp) return Wrap(resp.error(), "failed to fetch registry signature");
  // No signature file: static hosts answer 403 as well as 404 for a missing file.
  if (resp->status_code == 404 || resp->status_code == 403) return std::nullopt;
  if (resp->status_code != 200) {
    return Failf("failed to fetch registry signature: HTTP {}", resp->status_code);
  }
  // An empty signature file counts as none, so FetchRegistry goes on to ask wasSigned.
  if (resp->body.empty()) return std::nullopt;
  return std::move(resp->body);
}

namespace {

// The addresses in the record of signed registries; an absent record holds none.
Result<std::vector<std::string>> readSignedRecord(const std::string& file) {
  std::vector<std::string> urls;
  auto bytes = platform::ReadFile(file);
  if (!bytes) {
    if (Is(bytes.error(), platform::kNotExist)) return urls;
    return Wrap(bytes.error(), "failed to read the record of signed registries");
  }
  auto doc = json::Parse(*bytes);
  // `list` points into `doc`, so `doc` has to stay alive through the loop below. A parse failure
  // and a wrong shape both end as a null pointer and share one message.
  const json::Value* list = doc && doc->IsObject() ? doc->Find("signed") : nullptr;
  // A damaged record is an error, not an empty list: read as empty, it would forget which
  // addresses have signed, and an answer stripped of its signature would be accepted.
  if (list == nullptr || !list->IsArray()) {
    return Failf("failed to read the record of signed registries {}: not a list of addresses",
                 file);
  }
  for (const auto& url : list->AsArray()) {
    if (!url.IsString()) {
      return Failf("failed to read the record of signed registries {}: not a list of addresses",
                   file);
    }
    urls.emplace_back(url.AsString());
  }
  return urls;
}

}  // namespace

// The match is exact, so `url` should come from RegistryURL, as the recorded addresses do.
Result<bool> TemplateManager::wasSigned(const std::string& url) const {
  auto urls = readSignedRecord(signed_file_);
  if (!urls) return Fail(urls.error());
  return std::find(urls->begin(), urls->end(), url) != urls->end();
}

Status TemplateManager::recordSigned(const std::string& url) const {
  // Runs that fetch at the same time must not drop each other's addresses.
  auto lock = platform::DirLock::Acquire(cache_dir_);
  if (!lock) return Wrap(lock.error(), "failed to lock the cache directory");
  // Read again under the lock, so that an address added by another run since then is kept when the
  // whole list is written back.
  auto urls = readSignedRecord(signed_file_);
  if (!urls) return Fail(urls.error());
  // An address already listed needs no write, which is the usual case after the first signed
  // fetch.
  if (std::find(urls->begin(), urls->end(), url) != urls->end()) return Ok();
  urls->push_back(url);
  json::Value list = json::Value::Array();
  for (const auto& u : *urls) list.Append(json::Value::String(u));
  json::Value doc = json::Value::Object();
  doc.Set("signed", std::move(list));
  if (auto st = platform::ReplaceFile(signed_file_, json::Write(doc) + "\n",
                                      platform::Protection::Shared);
      !st) {
    return Wrap(st.error(), "failed to save the record of signed registries");
  }
  return Ok();
}

// The order of steps matters: nothing is written until the answer has passed the signature check
// and the record of signed addresses, so a refused answer leaves the previous cache as it was.
Result<TemplateRegistry> TemplateManager::FetchRegistry() const {
  const std::string url = RegistryURL();
  auto resp = http_client_.Get(url, kMaxRegistryBytes);
  if (!resp && Is(resp.error(), net::kBodyTooLarge)) {
    return Wrap(resp.error(), "failed to read registry response");
  }
  if (!resp) return Wrap(resp.error(), "failed to fetch registry");
  if (resp->status_code != 200)
    return Failf("failed to fetch registry: HTTP {}", resp->status_code);
  auto fetched = fetchSignature();
  if (!fetched) return Fail(fetched.error());
  const std::optional<std::string>& signature = *fetched;
  // An address that has never signed may answer without a signature; the result is then marked as
  // unsigned.
  if (!signature.has_value()) {
    // Once signed, an answer without a signature is a stripped one, not an unsigned registry.
    auto was_signed = wasSigned(url);
    if (!was_signed) return Fail(was_signed.error());
    if (*was_signed) {
      return Failf("the registry at {} was signed before and now has no signature", url);
    }
  }
  auto reg = verifiedRegistry(resp->body, signature);
  if (!reg) return reg;
  // The signature goes first: a cached registry is only used with a signature that matches it.
  std::string sig_file = registry_file_ + kSignatureSuffix;
  // The address is recorded before anything is cached, and a failure to record it fails the fetch.
  // If the run stops between the two cache writes, a new signature lies beside the old registry;
  // where they do not match, ReadCachedRegistry fails and LoadRegistry fetches again.
  if (signature.has_value()) {
    if (auto st = recordSigned(url); !st) return Fail(st.error());
    if (auto st = platform::ReplaceFile(sig_file, signature.value(), platform::Protection::Shared);
        !st) {
      return Wrap(st.error(), "failed to save registry signature to cache");
    }
  } else if (platform::PathExists(sig_file)) {
    (void)platform::RemoveFile(sig_file);
  }
  // Replaced by rename: a failed write leaves the previous cache whole.
  if (auto st = platform::ReplaceFile(registry_file_, resp->body, platform::Protection::Shared);
      !st) {
    return Wrap(st.error(), "failed to save registry to cache");
  }
  return reg;
}

Result<TemplateRegistry> ReadCachedRegistry(const std::string& cache_dir) {
  std::string file = platform::JoinPath(cache_dir, data_dir::kTemplateRegistryFile);
  auto bytes = platform::ReadFile(file);
  if (!bytes) return Wrap(bytes.error(), "failed to read cached registry");
  // The cached copy is checked again: the cache directory is only as trusted as the download.
  std::optional<std::string> signature;
  // A signature file that cannot be read counts as no signature, so the result has Signed false.
  // LoadRegistry then compares that with the record of signed addresses.
  if (auto sig = platform::ReadFile(file + kSignatureSuffix)) signature = *sig;
  return verifiedRegistry(*bytes, signature);
}

// With `force` the cache is not read at all. Otherwise a cached copy that is missing, too old,
// unreadable or fails its check is no error by itself; it only leads to a new fetch.
Result<TemplateRegistry> TemplateManager::LoadRegistry(bool force) const {
  if (!force) {
    auto mtime = platform::ModTime(registry_file_);
    if (mtime && std::chrono::system_clock::now() - *mtime < kRegistryMaxAge) {
      auto reg = ReadCachedRegistry(cache_dir_);
      // An unsigned copy never stands in for an address that signs (it may come from another).
      if (reg && !reg->Signed) {
        auto was_signed = wasSigned(RegistryURL());
        if (!was_signed) return Fail(was_signed.error());
        // Turning the result into a failure makes it skip the return below and reach
        // FetchRegistry.
        if (*was_signed) reg = Fail("unsigned cache");
      }
      if (reg) return reg;
    }
  }
  return FetchRegistry();
}

Result<std::vector<TemplateMetadata>> TemplateManager::ListTemplates() const {
  auto reg = LoadRegistry(false);
  if (!reg) return Fail(reg.error());
  return std::move(reg->Templates);
}

Result<std::vector<TemplateCategory>> TemplateManager::GetCategories() const {
  auto reg = LoadRegistry(false);
  if (!reg) return Fail(reg.error());
  return std::move(reg->Categories);
}

// Takes the first entry, in registry order, whose name or short name equals `name` exactly,
// including case.
Result<TemplateMetadata> TemplateManager::GetTemplate(const std::string& name) const {
  auto reg = LoadRegistry(false);
  if (!reg) return Fail(reg.error());
  for (auto& t : reg->Templates) {
    // cppcheck-suppress returnStdMoveLocal ; `t` refers into the registry, which goes away
    if (t.Name == name || t.ShortName == name) return std::move(t);
  }
  return WrapF(kTemplateNotFound, "{}: {}", kTemplateNotFound.text, name);
}

// Keeps the registry's order. No match gives an empty list and not an error, and an empty query
// returns all templates.
Result<std::vector<TemplateMetadata>> TemplateManager::SearchTemplates(
    const std::string& query) const {
  auto reg = LoadRegistry(false);
  if (!reg) return Fail(reg.error());
  const std::string q = ToLower(query);
  std::vector<TemplateMetadata> found;
  for (auto& t : reg->Templates) {
    if (matches(t, q)) found.push_back(std::move(t));
  }
  return found;
}

// Writes the file only after the status, the hash rule and the hash have been checked, so a
// refused download does not touch the copy already cached.
Result<std::string> TemplateManager::DownloadTemplate(const TemplateMetadata& tmpl) const {
  // The cached file must lie directly in the templates directory.
  if (tmpl.Name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return Failf("invalid template name {}: it must not contain a path separator",
                 ui::Quote(tmpl.Name));
  }
  // ID 7 with the name gs gives 007-gs.trove, and the ID keeps two templates of the same name
  // apart. TemplateFile has to build the same path, or it would not find what is stored here.
  const std::string path =
      platform::JoinPath(templates_dir_, fmt::format("{:03d}-{}.trove", tmpl.ID, tmpl.Name));
  auto resp = http_client_.Get(tmpl.DownloadURL, kMaxTemplateBytes);
  if (!resp && Is(resp.error(), net::kBodyTooLarge)) {
    return Wrap(resp.error(), "failed to read template content");
  }
  if (!resp) return Wrap(resp.error(), "failed to download template");
  if (resp->status_code != 200) {
    return Failf("failed to download template: HTTP {}", resp->status_code);
  }
  // A signed registry vouches for a template file only through its hash.
  if (tmpl.FromSignedRegistry && tmpl.SHA256.empty()) {
    return Failf(
        "template {} is listed by a signed registry without a sha256: refusing to "
        "install a file the signature does not cover",
        ui::Quote(tmpl.Name));
  }
  if (!tmpl.SHA256.empty()) {
    std::string got = trust::Sha256Hex(resp->body);
    // Compared as text, so the registry has to write the hash in the same letter case as
    // Sha256Hex.
    if (got != tmpl.SHA256) {
      return Failf("template {} does not match the registry's sha256: expected {}, got {}",
                   ui::Quote(tmpl.Name), tmpl.SHA256, got);
    }
  }
  // Replaced by rename, like the registry: a failed write keeps the previous copy whole.
  if (auto st = platform::ReplaceFile(path, resp->body, platform::Protection::Shared); !st) {
    return Wrap(st.error(), "failed to save template to cache");
  }
  return path;
}

// Reuses the cached file when its content still has the listed hash. A changed file, or a new hash
// in the registry, fails the comparison and leads to a fresh download.
Result<std::string> TemplateManager::TemplateFile(const TemplateMetadata& tmpl) const {
  const std::string path =
      platform::JoinPath(templates_dir_, fmt::format("{:03d}-{}.trove", tmpl.ID, tmpl.Name));
  // Only a hash the registry lists vouches for the cached copy; without one it is fetched.
  if (!tmpl.SHA256.empty() &&
      tmpl.Name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos) {
    if (auto bytes = platform::ReadFileAtMost(path, kMaxTemplateBytes);
        bytes && trust::Sha256Hex(*bytes) == tmpl.SHA256) {
      return path;
    }
  }
  return DownloadTemplate(tmpl);
}

// `name` may be a short name, but the template file is required to define an alias called
// tmpl->Name, the full name from the registry.
Status TemplateManager::InstallTemplate(const std::string& name, Manager& store, bool force,
                                        const ImportObserver& on_stored) const {
  auto tmpl = GetTemplate(name);
  if (!tmpl) return Fail(tmpl.error());
  auto path = TemplateFile(*tmpl);
  if (!path) return Wrap(path.error(), "failed to download template");
  if (auto st = store.InstallTemplateFile(*path, tmpl->Name, force, on_stored); !st) {
    return Wrap(st.error(), "failed to import template");
  }
  return Ok();
}

// Each template is installed and saved on its own, so one failure neither stops the rest nor
// undoes earlier ones; the return value counts the successes. Only a failure to load the list
// fails the whole call.
Result<int> TemplateManager::InstallAllTemplates(
    Manager& store,
    const std::function<void(const std::string& name, const Error& err)>& on_failure, bool force,
    const ImportObserver& on_stored) const {
  auto templates = ListTemplates();
  if (!templates) return Fail(templates.error());
  int installed = 0;
  for (const auto& t : *templates) {
    if (auto st = InstallTemplate(t.Name, store, force, on_stored); !st) {
      // Called without a test for an empty function, so the caller has to pass a real one.
      on_failure(t.Name, st.error());
    } else {
      ++installed;
    }
  }
  return installed;
}

Result<CacheInfo> TemplateManager::GetCacheInfo() const {
  auto mtime = platform::ModTime(registry_file_);
  if (!mtime) {
    // No cached registry is a normal state and gives a default CacheInfo; other failures are
    // passed on.
    if (Is(mtime.error(), platform::kNotExist)) return CacheInfo{};
    return Fail(mtime.error());
  }
  // The age counts from the last write of the registry file, which FetchRegistry renews with each
  // successful fetch.
  return CacheInfo{std::chrono::system_clock::now() - *mtime, true};
}

}  // namespace torvane::alias
