/*
 * Turns members of a parsed JSON object into C++ fields, letting a missing or null value keep the
 * field's current content and sending type errors through the reader's mismatch callback.
 */
#include "json/record.hpp"

namespace torvane::json {

const Value* Field(const Value& obj, std::string_view name) {
  const Value* v = obj.Find(name);
  return v == nullptr || v->IsNull() ? nullptr : v;
}

Status RecordReader::String(const Value* v, std::string_view path, std::string& out) const {
  if (v == nullptr || v->IsNull()) return Ok();
  if (!v->IsString()) return Fail(Mismatch(*v, path, Type::String));
  out.assign(v->AsString());
  return Ok();
}

Status RecordReader::Bool(const Value* v, std::string_view path, bool& out) const {
  if (v == nullptr || v->IsNull()) return Ok();
  if (!v->IsBool()) return Fail(Mismatch(*v, path, Type::Bool));
  out = v->AsBool();
  return Ok();
}

Status RecordReader::Strings(const Value* v, std::string_view path,
                             std::vector<std::string>& out) const {
  if (v == nullptr || v->IsNull()) return Ok();
  if (!v->IsArray()) return Fail(Mismatch(*v, path, Type::Array));
  out.clear();
  out.reserve(v->AsArray().size());
  for (const auto& item : v->AsArray()) {
    // emplace_back adds an empty string first, so a null item, which String leaves alone, reads as
    // "". A wrong item stops the loop with the earlier ones kept: ["a", 1] fails with `out`
    // holding "a" and "".
    if (auto st = String(&item, path, out.emplace_back()); !st) return st;
  }
  return Ok();
}

}  // namespace torvane::json
