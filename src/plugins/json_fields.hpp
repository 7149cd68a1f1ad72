// How plugin files word a member of the wrong type: "cannot read <type> <path>[ as <want>]".
#pragma once

#include <string_view>

#include "json/json.hpp"

namespace torvane::plugins {

inline const char* TypeName(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null:
      return "null";
    case json::Type::Bool:
      return "boolean";
    case json::Type::Number:
      return "number";
    case json::Type::String:
      return "string";
    case json::Type::Array:
      return "array";
    case json::Type::Object:
      return "object";
  }
  return "value";
}

inline Error WrongType(const json::Value& got, std::string_view path, std::string_view want = {}) {
  if (want.empty()) return Error(fmt::format("cannot read {} {}", TypeName(got), path));
  return Error(fmt::format("cannot read {} {} as {}", TypeName(got), path, want));
}

}  // namespace torvane::plugins
