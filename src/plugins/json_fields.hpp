// Small helpers for reading records from a JSON document by the member rules.
#pragma once

#include <string_view>

#include "json/json.hpp"

namespace torvane::plugins {

inline const char* TypeName(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null: return "null";
    case json::Type::Bool: return "boolean";
    case json::Type::Number: return "number";
    case json::Type::String: return "string";
    case json::Type::Array: return "array";
    case json::Type::Object: return "object";
  }
  return "value";
}

// The member by the reading rules (exact name, else ignoring case; last duplicate wins), or
// nullptr when it is missing or null: both leave the zero value.
inline const json::Value* Member(const json::Value& obj, std::string_view name) {
  const json::Value* v = obj.Find(name);
  return v == nullptr || v->IsNull() ? nullptr : v;
}

}  // namespace torvane::plugins
