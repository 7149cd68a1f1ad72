/*
 * Turns a map of scan results into JSON text and back, and narrows what was read to the entries
 * that still match the packages on disk. SerializeCache and ParseCache mirror each other, so a key
 * renamed on the writing side has to be renamed on the reading side too. ManifestCache::Read
 * parses the file, Get then checks each entry against its package file, and Set replaces the file.
 * The object holds only the path, so each Read or Get goes to the disk again.
 */
#include "plugins/cache.hpp"

#include <chrono>
#include <iterator>

#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "platform/fs.hpp"
#include "platform/staged_file.hpp"
#include "plugins/json_fields.hpp"
#include "trust/crypto.hpp"

namespace torvane::plugins {

namespace {

using json::Value;

// A missing list is written as null and an empty one as [], so the file keeps the two apart.
Value commandsValue(const std::optional<std::vector<Command>>& commands) {
  if (!commands) return Value::Null();
  Value a = Value::Array();
  for (const auto& c : *commands) {
    Value o = Value::Object();
    o.Add("name", Value::StringView(c.name));
    o.Add("description", Value::StringView(c.description));
    o.Add("usage", Value::StringView(c.usage));
    if (!c.aliases.empty()) {
      Value aliases = Value::Array();
      for (const auto& s : c.aliases) aliases.Append(Value::StringView(s));
      o.Add("aliases", std::move(aliases));
    }
    a.Append(std::move(o));
  }
  return a;
}

Value infoValue(const PluginInfo& p) {
  Value o = Value::Object();
  o.Add("Name", Value::StringView(p.name));
  o.Add("Version", Value::StringView(p.version));
  o.Add("Description", Value::StringView(p.description));
  o.Add("Author", Value::StringView(p.author));
  o.Add("IsCore", Value::Bool(p.is_core));
  o.Add("FileHash", Value::StringView(p.file_hash));
  o.Add("InstalledAt", Value::String(FormatRFC3339(p.installed_at)));
  o.Add("LastVerified", Value::String(FormatRFC3339(p.last_verified)));
  o.Add("Commands", commandsValue(p.commands));
  return o;
}

int64_t nanos(platform::FileTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Undoes nanos by going back to the clock's own tick. Get compares stamps for equality, so the
// round trip has to be exact, which it is while a tick is a whole number of nanoseconds: with a
// 100 ns tick, 12345 ticks are stored as 1234500 and read back as 12345.
platform::FileTime fromNanos(int64_t ns) {
  return platform::FileTime(
      std::chrono::duration_cast<platform::FileTime::duration>(std::chrono::nanoseconds(ns)));
}

// Device and inode numbers are unsigned 64-bit; JSON integers here are signed, so they are
// stored as the signed number with the same bits.
Value stampValue(const platform::FileStamp& s) {
  Value o = Value::Object();
  o.Add("device", Value::Integer(static_cast<int64_t>(s.device)));
  o.Add("inode", Value::Integer(static_cast<int64_t>(s.inode)));
  o.Add("size", Value::Integer(s.size));
  o.Add("mtime_ns", Value::Integer(nanos(s.mtime)));
  o.Add("ctime_ns", Value::Integer(nanos(s.ctime)));
  return o;
}

constexpr json::RecordReader kReader([](const Value& got, std::string_view path, json::Type) {
  return WrongType(got, path);
});

Status readText(const Value& obj, std::string_view name, std::string& out) {
  return kReader.String(json::Field(obj, name), name, out);
}

Status readTime(const Value& obj, std::string_view name, DateTime& out) {
  const Value* v = json::Field(obj, name);
  if (v == nullptr) return Ok();
  if (!v->IsString()) return Fail(WrongType(*v, name));
  auto t = ParseRFC3339(v->AsString());
  if (!t) return Fail(t.error());
  out = *t;
  return Ok();
}

Status readCommands(const Value& obj, std::optional<std::vector<Command>>& out) {
  const Value* v = json::Field(obj, "Commands");
  if (v == nullptr) return Ok();
  if (!v->IsArray()) return Fail(WrongType(*v, "Commands"));
  // Set before the loop, so that an empty array gives an empty list rather than no list.
  out.emplace();
  for (const auto& item : v->AsArray()) {
    Command& c = out->emplace_back();
    // A null item stays in the list as a Command with default fields, so the later commands keep
    // their positions.
    if (item.IsNull()) continue;
    if (!item.IsObject()) return Fail(WrongType(item, "Commands"));
    for (auto [name, field] : {std::pair{"name", &c.name}, std::pair{"description", &c.description},
                               std::pair{"usage", &c.usage}}) {
      if (auto st = readText(item, name, *field); !st) return st;
    }
    if (auto st = kReader.Strings(json::Field(item, "aliases"), "aliases", c.aliases); !st) {
      return st;
    }
  }
  return Ok();
}

Status readInfo(const Value& o, PluginInfo& p) {
  if (!o.IsObject()) return Fail(WrongType(o, "plugin_info"));
  for (auto [name, field] : {std::pair{"Name", &p.name}, std::pair{"Version", &p.version},
                             std::pair{"Description", &p.description},
                             std::pair{"Author", &p.author}, std::pair{"FileHash", &p.file_hash}}) {
    if (auto st = readText(o, name, *field); !st) return st;
  }
  if (auto st = kReader.Bool(json::Field(o, "IsCore"), "IsCore", p.is_core); !st) return st;
  if (auto st = readTime(o, "InstalledAt", p.installed_at); !st) return st;
  if (auto st = readTime(o, "LastVerified", p.last_verified); !st) return st;
  return readCommands(o, p.commands);
}

// Takes a stamp whole or not at all: all five numbers must be there, and out is assigned only once
// the last has been read. A null leaves out untouched.
Status readStamp(const Value& v, std::optional<platform::FileStamp>& out) {
  if (v.IsNull()) return Ok();
  if (!v.IsObject()) return Fail(WrongType(v, "file_stamp"));
  int64_t n[5] = {};
  const char* names[5] = {"device", "inode", "size", "mtime_ns", "ctime_ns"};
  for (int i = 0; i < 5; ++i) {
    const Value* f = json::Field(v, names[i]);
    if (f == nullptr || !f->AsInt64(n[i])) return Failf("file_stamp: {} is not an integer", names[i]);
  }
  platform::FileStamp s;
  // Undoes the cast in stampValue: a device number of 18446744073709551615 is stored as -1 and
  // comes back as the same unsigned number.
  s.device = static_cast<unsigned long long>(n[0]);
  s.inode = static_cast<unsigned long long>(n[1]);
  s.size = n[2];
  s.mtime = fromNanos(n[3]);
  s.ctime = fromNanos(n[4]);
  out = s;
  return Ok();
}

// Stops at the first failure, so after an error the entry may be half filled and must be dropped,
// as ParseCache does. A null reads as an entry with default values. A missing stamp is accepted
// and makes Get fall back to hashing.
Status readEntry(const Value& v, CachedManifest& entry) {
  if (v.IsNull()) return Ok();
  if (!v.IsObject()) return Fail(WrongType(v, "a cache entry"));
  if (const Value* info = json::Field(v, "plugin_info")) {
    if (auto st = readInfo(*info, entry.plugin_info); !st) return st;
  }
  if (auto st = readText(v, "file_hash", entry.file_hash); !st) return st;
  if (const Value* stamp = json::Field(v, "file_stamp")) {
    if (auto st = readStamp(*stamp, entry.file_stamp); !st) return st;
  }
  return readTime(v, "cached_at", entry.cached_at);
}

}  // namespace

std::string SerializeCache(const CacheEntries& entries) {
  Value root = Value::Object();
  for (const auto& [key, entry] : entries) {
    Value o = Value::Object();
    o.Add("plugin_info", infoValue(entry.plugin_info));
    o.Add("file_hash", Value::StringView(entry.file_hash));
    o.Add("cached_at", Value::String(FormatRFC3339(entry.cached_at)));
    if (entry.file_stamp) o.Add("file_stamp", stampValue(*entry.file_stamp));
    root.Add(key, std::move(o));
  }
  return json::Write(root);
}

Result<CacheEntries> ParseCache(std::string_view text) {
  auto doc = json::Parse(text);
  if (!doc) return Fail(doc.error());
  CacheEntries entries;
  // A bare null counts as an empty cache.
  if (doc->IsNull()) return entries;
  if (!doc->IsObject()) return Fail(WrongType(*doc, "the manifest cache"));
  for (const auto& m : doc->AsObject()) {
    CachedManifest entry;
    // An entry that does not read is left out: its package is verified again and the entry
    // rewritten, while the others still serve.
    if (!readEntry(m.value, entry)) {
      // An earlier good duplicate goes too: "a" good and then "a" bad leaves nothing for "a",
      // while bad and then good keeps the good one.
      entries.erase(std::string(m.name()));
      continue;
    }
    entries[std::string(m.name())] = std::move(entry);  // last duplicate wins
  }
  return entries;
}

ManifestCache NewManifestCache(const std::string& cache_dir) {
  (void)platform::MkdirAll(cache_dir, platform::Protection::Shared);
  return ManifestCache(platform::JoinPath(cache_dir, data_dir::kManifestCacheFile));
}

Result<CacheEntries> ManifestCache::Read() const {
  auto text = platform::ReadFile(cache_file_);
  if (!text) return Fail(text.error());
  return ParseCache(*text);
}

// Compares stamps first and hashes the package only when they differ or none is stored. A package
// that cannot be stamped or hashed loses its entry. An entry kept by its hash still carries its
// old stamp, so it is hashed again next time unless the caller stores a new one.
Result<CacheEntries> ManifestCache::Get(const std::string& plugins_dir) const {
  auto entries = Read();
  if (!entries) return entries;
  for (auto it = entries->begin(); it != entries->end();) {
    std::string path =
        platform::JoinPath(plugins_dir, it->first + std::string(data_dir::kPackageExtension));
    auto stamp = platform::Stamp(path);
    bool keep = false;
    if (stamp) {
      if (it->second.file_stamp && *it->second.file_stamp == *stamp) {
        keep = true;
      } else if (auto h = trust::ComputeFileHash(path)) {
        keep = *h == it->second.file_hash;
      }
    }
    // Either way the loop moves on by one: erase returns the entry after the removed one, whose
    // own iterator is no longer valid.
    it = keep ? std::next(it) : entries->erase(it);
  }
  return entries;
}

// Nothing is merged with the file's present contents: entries missing from the argument are gone
// afterwards, and of two writers the later Commit wins.
Status ManifestCache::Set(const CacheEntries& entries) const {
  // Replaced by rename, so that a concurrent scan never reads half a file. Not synced to disk:
  // a cache lost in a crash only costs one full verification.
  auto staged = platform::StagedFile::Write(cache_file_, SerializeCache(entries),
                                            platform::Protection::Shared);
  if (!staged) return Fail(staged.error());
  return staged->Commit();
}

}  // namespace torvane::plugins
