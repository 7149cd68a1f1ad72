#include "secrets/types.hpp"

#include <fmt/format.h>

#include "core/error_format.hpp"
#include "json/json.hpp"
#include "platform/random.hpp"
#include "platform/secret_memory.hpp"

namespace torvane::secrets {

namespace {

using json::Value;

Value stringValue(std::string_view s) { return Value::String(std::string(s)); }

Value metadataValue(const SecretMetadata& m) {
  Value v = Value::Object();
  v.Add("created_at", stringValue(m.CreatedAt.RFC3339()));
  v.Add("updated_at", stringValue(m.UpdatedAt.RFC3339()));
  if (m.ExpiresAt) v.Add("expires_at", stringValue(m.ExpiresAt->RFC3339()));
  v.Add("access_count", Value::Integer(m.AccessCount));
  v.Add("last_access", stringValue(m.LastAccess.RFC3339()));
  if (!m.Tags.empty()) {
    Value tags = Value::Array();
    for (const auto& t : m.Tags) tags.Append(stringValue(t));
    v.Add("tags", std::move(tags));
  }
  if (!m.Description.empty()) v.Add("description", stringValue(m.Description));
  return v;
}

Value secretValue(const Secret& s) {
  Value v = Value::Object();
  v.Add("id", stringValue(s.ID));
  v.Add("name", stringValue(s.Name));
  v.Add("type", stringValue(s.Type));
  Value data = Value::Object();
  for (const auto& [key, value] : s.Data) data.Add(key, stringValue(value));
  v.Add("data", std::move(data));
  v.Add("metadata", metadataValue(s.Metadata));
  return v;
}

// Field decoding with the path of the offending member in the error. A null member
// leaves the field as it is, like an absent one.
class Decoder {
 public:
  Status String(const Value* v, const std::string& path, std::string& out) {
    if (v == nullptr || v->IsNull()) return Ok();
    if (!v->IsString()) return typeError(path, "a string");
    out = std::string(v->AsString());
    return Ok();
  }
  Status Int(const Value* v, const std::string& path, int64_t& out) {
    if (v == nullptr || v->IsNull()) return Ok();
    if (!v->IsNumber() || !v->AsInt64(out)) return typeError(path, "an integer");
    return Ok();
  }
  Status Time(const Value* v, const std::string& path, Timestamp& out) {
    std::string text;
    if (v == nullptr || v->IsNull()) return Ok();
    if (auto st = String(v, path, text); !st) return st;
    auto t = ParseRFC3339(text);
    if (!t) return Failf("{}: {}", path, t.error().Message());
    out = *t;
    return Ok();
  }
  Status OptionalTime(const Value* v, const std::string& path, std::optional<Timestamp>& out) {
    if (v == nullptr || v->IsNull()) return Ok();
    Timestamp t;
    if (auto st = Time(v, path, t); !st) return st;
    out = t;
    return Ok();
  }
  Status Strings(const Value* v, const std::string& path, std::vector<std::string>& out) {
    if (v == nullptr || v->IsNull()) return Ok();
    if (!v->IsArray()) return typeError(path, "an array");
    out.clear();
    for (size_t i = 0; i < v->AsArray().size(); ++i) {
      std::string item;
      if (auto st = String(&v->AsArray()[i], fmt::format("{}[{}]", path, i), item); !st) return st;
      out.push_back(std::move(item));
    }
    return Ok();
  }
  Status StringMap(const Value* v, const std::string& path,
                   std::map<std::string, std::string>& out) {
    if (v == nullptr || v->IsNull()) return Ok();
    if (!v->IsObject()) return typeError(path, "an object");
    out.clear();
    for (const auto& m : v->AsObject()) {
      std::string item;
      std::string key(m.name());
      if (auto st = String(&m.value, path + "." + key, item); !st) return st;
      out[key] = std::move(item);  // a repeated key: the last one wins
    }
    return Ok();
  }

  Status Metadata(const Value* v, const std::string& path, SecretMetadata& m) {
    if (v == nullptr || v->IsNull()) return Ok();
    if (!v->IsObject()) return typeError(path, "an object");
    Status st = Time(v->Find("created_at"), path + ".created_at", m.CreatedAt);
    if (st) st = Time(v->Find("updated_at"), path + ".updated_at", m.UpdatedAt);
    if (st) st = OptionalTime(v->Find("expires_at"), path + ".expires_at", m.ExpiresAt);
    if (st) st = Int(v->Find("access_count"), path + ".access_count", m.AccessCount);
    if (st) st = Time(v->Find("last_access"), path + ".last_access", m.LastAccess);
    if (st) st = Strings(v->Find("tags"), path + ".tags", m.Tags);
    if (st) st = String(v->Find("description"), path + ".description", m.Description);
    return st;
  }

  Status SecretRecord(const Value& v, const std::string& path, Secret& s) {
    if (!v.IsObject()) return typeError(path, "an object");
    Status st = String(v.Find("id"), path + ".id", s.ID);
    if (st) st = String(v.Find("name"), path + ".name", s.Name);
    if (st) st = String(v.Find("type"), path + ".type", s.Type);
    if (st) st = StringMap(v.Find("data"), path + ".data", s.Data);
    if (st) st = Metadata(v.Find("metadata"), path + ".metadata", s.Metadata);
    return st;
  }

 private:
  static Status typeError(const std::string& path, std::string_view want) {
    return Failf("{}: expected {}", path, want);
  }
};

}  // namespace

Database NewDatabase() { return Database{std::string(kDatabaseVersion), {}}; }

std::string MarshalDatabase(const Database& db) {
  Value root = Value::Object();
  root.Add("version", stringValue(db.Version));
  Value secrets = Value::Object();
  for (const auto& [name, secret] : db.Secrets) secrets.Add(name, secretValue(secret));
  root.Add("secrets", std::move(secrets));
  return json::Write(root);
}

Result<Database> ParseDatabase(std::string_view text) {
  auto doc = json::Parse(text);
  if (!doc) return Fail(doc.error());
  Database db;
  if (doc->IsNull()) return db;
  if (!doc->IsObject()) return Fail("database: expected an object");
  Decoder d;
  if (auto st = d.String(doc->Find("version"), "version", db.Version); !st) return Fail(st.error());
  const Value* secrets = doc->Find("secrets");
  if (secrets == nullptr || secrets->IsNull()) return db;
  if (!secrets->IsObject()) return Fail("secrets: expected an object");
  for (const auto& m : secrets->AsObject()) {
    std::string name(m.name());
    Secret s;
    if (auto st = d.SecretRecord(m.value, "secrets." + name, s); !st) return Fail(st.error());
    db.Secrets[name] = std::move(s);
  }
  return db;
}

Result<std::string> NewUUID() {
  unsigned char b[16];
  if (auto st = platform::KernelRandom(b, sizeof b); !st) {
    return Wrap(st.error(), "random source failed");
  }
  b[6] = (b[6] & 0x0F) | 0x40;  // version 4
  b[8] = (b[8] & 0x3F) | 0x80;  // RFC 4122 variant
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

void WipeData(std::map<std::string, std::string>& data) {
  for (auto& [key, value] : data) platform::Wipe(value);
}

void WipeDatabase(Database& db) {
  for (auto& [name, secret] : db.Secrets) WipeData(secret.Data);
}

}  // namespace torvane::secrets
