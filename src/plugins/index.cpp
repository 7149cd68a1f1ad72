/*
 * Downloads a signed list of plugins, checks it and keeps a copy on disk for later runs.
 * IndexClient::Load tries the copy first and otherwise calls fetch; on both paths the text goes
 * through VerifyIndex, which checks the signature and then parses, and through CheckIndexValidity,
 * which looks at the dates. A record in the cache directory holds the newest generated_at seen for
 * each address, so that an older index is refused later. WriteIndex produces the text form that
 * ParseIndex reads.
 */
#include "plugins/index.hpp"

#include <fmt/core.h>

#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "platform/dir_lock.hpp"
#include "platform/filetime.hpp"
#include "platform/fs.hpp"
#include "platform/replace.hpp"
#include "plugins/installer.hpp"
#include "plugins/json_fields.hpp"
#include "trust/crypto.hpp"
#include "trust/keys.hpp"
#include "trust/signature.hpp"
#include "version/build_config.hpp"

namespace torvane::plugins {

namespace {

// A signed index is small; anything far larger is not one.
constexpr size_t kMaxIndexBytes = size_t{16} << 20;
constexpr size_t kMaxSignatureBytes = 1024;

// A missing key is no error here and leaves out empty; readEntry decides afterwards which fields
// are required. The index i lets the message point at the entry, as in "plugins[3].url".
Status readText(const json::Value& obj, std::string_view key, std::string& out, size_t i) {
  const json::Value* v = json::Field(obj, key);
  if (v == nullptr) return Ok();
  if (!v->IsString()) {
    return Failf("plugins[{}].{}: expected a string, got {}", i, key, WordsFor(v->type()).found);
  }
  out = std::string(v->AsString());
  return Ok();
}

Result<IndexEntry> readEntry(const json::Value& item, size_t i) {
  if (!item.IsObject()) return Failf("plugins[{}]: expected an object", i);
  IndexEntry e;
  // The braces run all six reads, in the order written, before the loop looks at the first result.
  // With several bad fields, the error reported is that of the first one listed.
  for (auto st :
       {readText(item, "name", e.name, i), readText(item, "version", e.version, i),
        readText(item, "description", e.description, i), readText(item, "author", e.author, i),
        readText(item, "url", e.url, i), readText(item, "sha256", e.sha256, i)}) {
    if (!st) return Fail(st.error());
  }
  if (const json::Value* words = json::Field(item, "commands")) {
    bool ok = words->IsArray();
    if (ok) {
      for (const auto& w : words->AsArray()) {
        ok = ok && w.IsString();
        if (ok) e.commands.emplace_back(w.AsString());
      }
    }
    if (!ok) return Failf("plugins[{}].commands: expected an array of strings", i);
  }
  if (const json::Value* size = json::Field(item, "size")) {
    std::string_view text = size->IsNumber() ? size->NumberText() : std::string_view();
    // AsInt64 alone does not decide: the text is searched first, so 1e3, 12.0 and -5 are refused
    // for their characters, while 4096 goes on to be converted.
    if (!size->IsNumber() || text.find_first_of(".eE-") != std::string_view::npos ||
        !size->AsInt64(e.size)) {
      return Failf("plugins[{}].size: expected a whole number of bytes", i);
    }
  }
  // The name is checked before the other required fields because their messages quote it, so they
  // quote only a name that has passed ValidatePluginName.
  if (auto st = ValidatePluginName(e.name); !st)
    return WrapF(st.error(), "plugins[{}]: {}", i, st.error().Message());
  if (e.version.empty()) return Failf("plugins[{}] ({}): version is required", i, e.name);
  if (e.url.empty()) return Failf("plugins[{}] ({}): url is required", i, e.name);
  if (e.sha256.size() != 64 || !trust::IsLowerHex(e.sha256)) {
    return Failf("plugins[{}] ({}): sha256 must be 64 lower-case hexadecimal digits", i, e.name);
  }
  return e;
}

// The key must be present, since v is used without a null check; readValidity makes sure of both
// keys before calling.
Result<DateTime> readTime(const json::Value& doc, std::string_view key) {
  const json::Value* v = json::Field(doc, key);
  if (!v->IsString()) return Failf("{}: expected a string, got {}", key, WordsFor(v->type()).found);
  auto t = ParseRFC3339(v->AsString());
  if (!t) return WrapF(t.error(), "{}: {}", key, t.error().Message());
  return *t;
}

// Seconds and nanoseconds since the epoch, for comparing instants written with any offset.
std::pair<int64_t, int> instant(const DateTime& t) { return {rfc3339::UnixSeconds(t), t.nanos}; }

// Having neither date is allowed and gives an empty optional; having just one is an error, so
// later code can rely on both or none.
Result<std::optional<IndexValidity>> readValidity(const json::Value& doc) {
  bool made = json::Field(doc, "generated_at") != nullptr;
  bool expires = json::Field(doc, "expires") != nullptr;
  if (!made && !expires) return std::optional<IndexValidity>();
  if (made != expires) return Fail("generated_at and expires come together");
  auto generated_at = readTime(doc, "generated_at");
  if (!generated_at) return Fail(generated_at.error());
  auto until = readTime(doc, "expires");
  if (!until) return Fail(until.error());
  // Compared as instants, not as text: 12:00+02:00 and 10:00Z on the same day are equal, and equal
  // is refused because such an index would never be valid.
  if (instant(*until) <= instant(*generated_at)) {
    return Fail("expires must come after generated_at");
  }
  return std::optional<IndexValidity>(IndexValidity{*generated_at, *until});
}

// The key is copied in as it stands, so it must need no JSON escaping; only the value goes through
// json::WriteString.
void field(std::string& out, std::string_view key, std::string_view value, bool last = false) {
  out += "      \"";
  out += key;
  out += "\": ";
  json::WriteString(out, value);
  out += last ? "\n" : ",\n";
}

}  // namespace

// The pointer leads into the plugins vector, so it is good only while that vector is neither
// changed nor destroyed. Null means that no entry has the name.
const IndexEntry* PluginIndex::Find(std::string_view name) const {
  for (const auto& e : plugins) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// One bad entry refuses the whole index, unlike ParseCache, which skips it. An object without
// "plugins" is a valid, empty index.
Result<PluginIndex> ParseIndex(std::string_view text) {
  auto doc = json::Parse(text);
  if (!doc) return Wrap(doc.error(), "invalid plugin index");
  if (!doc->IsObject()) return Fail("invalid plugin index: expected an object");
  PluginIndex index;
  auto validity = readValidity(*doc);
  if (!validity) return Wrap(validity.error(), "invalid plugin index");
  index.validity = std::move(*validity);
  const json::Value* list = json::Field(*doc, "plugins");
  if (list == nullptr) return index;
  if (!list->IsArray()) return Fail("invalid plugin index: plugins: expected an array");
  for (size_t i = 0; i < list->AsArray().size(); ++i) {
    auto e = readEntry(list->AsArray()[i], i);
    if (!e) return Wrap(e.error(), "invalid plugin index");
    // Keeps names unique, so Find has one possible answer. Each entry is compared with those
    // before it, up to 4950 comparisons for 100 entries.
    if (index.Find(e->name) != nullptr) {
      return Failf("invalid plugin index: plugin {} is listed twice", e->name);
    }
    index.plugins.push_back(std::move(*e));
  }
  return index;
}

std::string WriteIndex(const std::vector<IndexEntry>& entries,
                       const std::optional<IndexValidity>& validity) {
  std::string out = "{\n";
  if (validity) {
    out += "  \"generated_at\": ";
    json::WriteString(out, FormatRFC3339(validity->generated_at));
    out += ",\n  \"expires\": ";
    json::WriteString(out, FormatRFC3339(validity->expires));
    out += ",\n";
  }
  out += "  \"plugins\": [";
  for (size_t i = 0; i < entries.size(); ++i) {
    const IndexEntry& e = entries[i];
    out += i == 0 ? "\n    {\n" : ",\n    {\n";
    field(out, "name", e.name);
    field(out, "version", e.version);
    field(out, "description", e.description);
    field(out, "author", e.author);
    field(out, "url", e.url);
    field(out, "sha256", e.sha256);
    if (!e.commands.empty()) {
      out += "      \"commands\": [";
      for (size_t w = 0; w < e.commands.size(); ++w) {
        if (w > 0) out += ", ";
        json::WriteString(out, e.commands[w]);
      }
      out += "],\n";
    }
    // The size is written for each entry and comes last, so the lines before it can all end in a
    // comma whether or not there are commands.
    out += fmt::format("      \"size\": {}\n    }}", e.size);
  }
  out += entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

// The signature is checked over the text exactly as received and before any parsing, so ParseIndex
// here sees only text that an embedded key has signed. The dates are not judged: callers have to
// pass the result to CheckIndexValidity before using it.
Result<PluginIndex> VerifyIndex(std::string_view index_text, std::string_view signature_text) {
  auto keys = trust::GetEmbeddedPublicKeys();
  if (!keys) return Wrap(keys.error(), "failed to get public key");
  auto signer = trust::VerifyDetachedSignature(index_text, signature_text, *keys, "plugin index");
  if (!signer) return Fail(signer.error());
  auto index = ParseIndex(index_text);
  if (!index) return index;
  index->signed_by = std::move(*signer);
  return index;
}

Status CheckIndexValidity(const PluginIndex& index, std::string_view base,
                          const std::optional<DateTime>& newest_seen, const DateTime& now) {
  // An index without dates passes only while no dated one is on record for this address.
  if (!index.validity) {
    if (!newest_seen) return Ok();
    return Failf(
        "the plugin index at {} has no generated_at and expires, but an index with them "
        "was seen there before (generated {}); refusing an index that may be replayed",
        base, FormatRFC3339(*newest_seen));
  }
  const IndexValidity& v = *index.validity;
  // Only a strictly older index is refused; an equal time has to pass, or the index recorded by
  // the last fetch could not be loaded again.
  if (newest_seen && instant(v.generated_at) < instant(*newest_seen)) {
    return Failf(
        "the plugin index at {} was generated {}, before the index already seen there "
        "(generated {}): refusing an older index",
        base, FormatRFC3339(v.generated_at), FormatRFC3339(*newest_seen));
  }
  // The expiry instant itself is already too late: an index that expires at 12:00:00 is refused at
  // 12:00:00.
  if (instant(v.expires) <= instant(now)) {
    return Failf("the plugin index at {} expired {}; its publisher has to sign a fresh one", base,
                 FormatRFC3339(v.expires));
  }
  return Ok();
}

// An empty variable falls back to the built-in address. Trailing slashes are dropped because
// callers add their own, and because Load compares the result with the stored address, where "x/"
// and "x" should count as one.
std::string IndexBaseURL() {
  std::string base = platform::GetenvOr("TORVANE_PLUGIN_INDEX_URL");
  if (base.empty()) base = build::kPluginIndexURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// An url containing "://" is returned unchanged. Others are joined with exactly one slash: base
// "B" with "a.tplugin" or "//a.tplugin" gives "B/a.tplugin".
std::string ResolvePackageURL(std::string_view base, std::string_view url) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  while (url.starts_with("/")) url.remove_prefix(1);
  return fmt::format("{}/{}", base, url);
}

IndexClient::IndexClient(std::string cache_dir, std::chrono::milliseconds timeout)
    : cache_dir_(std::move(cache_dir)), http_(timeout) {}

namespace {

// The record of the newest index seen per address: {"<base>": "<generated_at>"}.
Result<json::Value> readSeen(const std::string& file) {
  auto text = platform::ReadFile(file);
  if (!text) {
    // Only a missing file counts as an empty record. One that exists but cannot be read is an
    // error, so that recordSeen does not overwrite the addresses in it.
    if (!platform::PathExists(file)) return json::Value::Object();
    return Fail(text.error());
  }
  auto doc = json::Parse(*text);
  if (!doc || !doc->IsObject()) return Failf("{}: not a record of plugin indexes", file);
  // The parsed strings point into `text`, which ends here.
  return json::OwnedCopy(*doc);
}

}  // namespace

// A missing address, an unreadable record and a malformed time all come back as nothing seen.
// recordSeen calls readSeen itself and reports a broken record instead.
std::optional<DateTime> IndexClient::newestSeen(const std::string& base) const {
  auto doc = readSeen(platform::JoinPath(cache_dir_, data_dir::kPluginIndexSeenFile));
  if (!doc) return std::nullopt;
  const json::Value* v = doc->Find(base);
  if (v == nullptr || !v->IsString()) return std::nullopt;
  auto t = ParseRFC3339(v->AsString());
  if (!t) return std::nullopt;
  return *t;
}

Status IndexClient::recordSeen(const std::string& base, const DateTime& generated_at) const {
  if (auto st = platform::MkdirAll(cache_dir_, platform::Protection::Shared); !st) return st;
  // Runs that fetch at the same time must not drop each other's addresses, nor go backwards.
  auto lock = platform::DirLock::Acquire(cache_dir_);
  if (!lock) return Wrap(lock.error(), "failed to lock the cache directory");
  std::string file = platform::JoinPath(cache_dir_, data_dir::kPluginIndexSeenFile);
  auto doc = readSeen(file);
  if (!doc) return Wrap(doc.error(), "failed to read the record of plugin indexes");
  // Looked up again under the lock, because another run may have recorded a newer index since
  // fetch checked. If this run fetched the index of 10:00 and the record now says 11:00, the
  // record stays at 11:00.
  if (auto seen = newestSeen(base); seen && instant(*seen) >= instant(generated_at)) return Ok();
  doc->Set(base, json::Value::String(FormatRFC3339(generated_at)));
  if (auto st = platform::ReplaceFile(file, json::Write(*doc) + "\n", platform::Protection::Shared);
      !st) {
    return Wrap(st.error(), "failed to save the record of plugin indexes");
  }
  return Ok();
}

Result<PluginIndex> IndexClient::fetch() const {
  std::string base = IndexBaseURL();
  auto index = http_.Get(fmt::format("{}/{}", base, kIndexFile), kMaxIndexBytes);
  if (!index) return Wrap(index.error(), "failed to fetch plugin index");
  if (index->status_code != 200) {
    return Failf("failed to fetch plugin index: HTTP {}", index->status_code);
  }
  auto sig = http_.Get(fmt::format("{}/{}", base, kIndexSignatureFile), kMaxSignatureBytes);
  if (!sig) return Wrap(sig.error(), "failed to fetch plugin index signature");
  if (sig->status_code != 200) {
    return Failf("failed to fetch plugin index signature: HTTP {}", sig->status_code);
  }
  auto verified = VerifyIndex(index->body, sig->body);
  if (!verified) return verified;
  // A refused index replaces nothing: the cached copy and the record stay as they were.
  if (auto st = CheckIndexValidity(*verified, base, newestSeen(base), Now()); !st) {
    return Fail(st.error());
  }
  // Recorded before the copy is saved, and a failure here fails the fetch, whereas the cache
  // writes below may fail without harm to the result.
  if (verified->validity) {
    if (auto st = recordSeen(base, verified->validity->generated_at); !st) return Fail(st.error());
  }
  // The signature first: a reader of the cache never pairs a new index with an old signature
  // for long, and a mismatched pair is refused anyway.
  (void)platform::MkdirAll(cache_dir_, platform::Protection::Shared);
  (void)platform::ReplaceFile(platform::JoinPath(cache_dir_, data_dir::kPluginIndexSignatureFile),
                              sig->body, platform::Protection::Shared);
  (void)platform::ReplaceFile(platform::JoinPath(cache_dir_, data_dir::kPluginIndexFile),
                              index->body, platform::Protection::Shared);
  // The address last: a copy whose address is missing or older is downloaded again.
  (void)platform::ReplaceFile(platform::JoinPath(cache_dir_, data_dir::kPluginIndexSourceFile),
                              base + "\n", platform::Protection::Shared);
  // The index in hand is already verified, so it is returned even if saving the copy failed. A
  // saved index and signature that do not match make the next Load download again.
  return verified;
}

Result<PluginIndex> IndexClient::Load(bool force) const {
  std::string index_path = platform::JoinPath(cache_dir_, data_dir::kPluginIndexFile);
  std::string sig_path = platform::JoinPath(cache_dir_, data_dir::kPluginIndexSignatureFile);
  if (!force) {
    // An index of another address (the environment variable changed) is not this one's.
    auto source =
        platform::ReadFile(platform::JoinPath(cache_dir_, data_dir::kPluginIndexSourceFile));
    // fetch stores the address with a newline after it, so the comparison needs one too.
    bool same_source = source && *source == IndexBaseURL() + "\n";
    auto mtime = platform::ModTime(index_path);
    if (same_source && mtime && std::chrono::system_clock::now() - *mtime < kIndexMaxAge) {
      auto text = platform::ReadFile(index_path);
      auto sig = platform::ReadFile(sig_path);
      if (text && sig) {
        // A cached copy that has expired meanwhile is downloaded again.
        auto index = VerifyIndex(*text, *sig);
        // The copy is verified anew on each load. Any failure, from a bad signature to a passed
        // expiry, drops through to fetch, and the caller then sees the error of the download, not
        // that of the copy.
        if (index &&
            CheckIndexValidity(*index, IndexBaseURL(), newestSeen(IndexBaseURL()), Now())) {
          return index;
        }
      }
    }
  }
  return fetch();
}

}  // namespace torvane::plugins
