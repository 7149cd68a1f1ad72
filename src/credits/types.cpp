// JSON form of the credits records.
#include "credits/types.hpp"

#include <fmt/core.h>

#include <string_view>

#include "json/record.hpp"

namespace torvane::credits {

namespace {

// `field` is the member or record being read and `want` the type it needed; both end up in the
// message the caller sees.
Error typeError(const json::Value& got, std::string_view field, json::Type want) {
  return Error(fmt::format("cannot unmarshal {} into field \"{}\" of type {}",
                           json::TypeName(got.type()), field, json::TypeName(want)));
}

// Builds its type mismatch errors through typeError, so scalar members and the record checks below
// report them in the same words.
constexpr json::RecordReader kReader(typeError);

Status readString(const json::Value& obj, std::string_view name, std::string& out) {
  return kReader.String(json::Field(obj, name), name, out);
}

Status expectObject(const json::Value& v, std::string_view what) {
  // Null passes as an empty record, so the caller's fields keep the values they had.
  if (v.IsObject() || v.IsNull()) return Ok();
  return Fail(typeError(v, what, json::Type::Object));
}

Status fromJSON(const json::Value& v, Contributor& out) {
  if (auto s = expectObject(v, "contributors"); !s) return s;
  // Pairs each JSON name with the member it fills; a new text field needs an entry here and a
  // matching Add in ToJSON.
  for (auto [name, field] : {std::pair{"name", &out.name}, std::pair{"role", &out.role},
                             std::pair{"email", &out.email}}) {
    if (auto s = readString(v, name, *field); !s) return s;
  }
  return Ok();
}

}  // namespace

json::Value ToJSON(const Version& v) {
  json::Value o = json::Value::Object();
  o.Add("version", json::Value::String(v.version));
  o.Add("build_date", json::Value::String(v.build_date));
  o.Add("git_commit", json::Value::String(v.git_commit));
  return o;
}

json::Value ToJSON(const Credits& c) {
  json::Value o = json::Value::Object();
  o.Add("author", json::Value::String(c.author));
  o.Add("email", json::Value::String(c.email));
  o.Add("website", json::Value::String(c.website));
  o.Add("description", json::Value::String(c.description));
  // Unset and empty are kept apart: no list is written as null, a list without entries as [].
  if (!c.contributors) {
    o.Add("contributors", json::Value::Null());
    return o;
  }
  json::Value list = json::Value::Array();
  for (const auto& person : *c.contributors) {
    json::Value p = json::Value::Object();
    p.Add("name", json::Value::String(person.name));
    p.Add("role", json::Value::String(person.role));
    // Omitted when empty; reading it back gives the same empty string.
    if (!person.email.empty()) p.Add("email", json::Value::String(person.email));
    list.Append(std::move(p));
  }
  o.Add("contributors", std::move(list));
  return o;
}

Status FromJSON(const json::Value& v, Version& out) {
  if (auto s = expectObject(v, "version"); !s) return s;
  for (auto [name, field] :
       {std::pair{"version", &out.version}, std::pair{"build_date", &out.build_date},
        std::pair{"git_commit", &out.git_commit}}) {
    if (auto s = readString(v, name, *field); !s) return s;
  }
  return Ok();
}

// Fills `out` member by member and stops at the first error, so after a failure it may hold some
// of the new values. Callers should discard it then.
Status FromJSON(const json::Value& v, Credits& out) {
  if (auto s = expectObject(v, "credits"); !s) return s;
  for (auto [name, field] :
       {std::pair{"author", &out.author}, std::pair{"email", &out.email},
        std::pair{"website", &out.website}, std::pair{"description", &out.description}}) {
    if (auto s = readString(v, name, *field); !s) return s;
  }
  const json::Value* list = json::Field(v, "contributors");
  // Leaves contributors unset, which ToJSON writes back as null.
  if (list == nullptr) return Ok();
  if (!list->IsArray()) return Fail(typeError(*list, "contributors", json::Type::Array));
  // Starts a fresh list, so entries already in `out` are not mixed with the new ones, and [] gives
  // a list that is set but empty.
  out.contributors.emplace();
  for (const auto& item : list->AsArray()) {
    // A new record for each item keeps one person's role or email from carrying over to the next
    // when a member is missing. A null item still adds an entry with empty fields.
    Contributor person;
    if (auto s = fromJSON(item, person); !s) return s;
    out.contributors->push_back(std::move(person));
  }
  return Ok();
}

Status FromJSON(const json::Value& v, APIResponse& out) {
  if (auto s = expectObject(v, "response"); !s) return s;
  // When the member is missing, `success` keeps its default false, and GetCredits then treats the
  // answer as a refusal.
  if (auto s = kReader.Bool(json::Field(v, "success"), "success", out.success); !s) return s;
  // The parsed document is local to Client::makeRequest and is gone when that returns, while
  // GetCredits still reads `data`; the value kept here must not depend on it.
  if (const json::Value* data = v.Find("data")) out.data = json::OwnedCopy(*data);
  return readString(v, "error", out.error);
}

}  // namespace torvane::credits
