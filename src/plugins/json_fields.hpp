// How plugin files word a member of the wrong type: "cannot read <type> <path>[ as <want>]".
#pragma once

#include <fmt/core.h>

#include <string_view>

#include "json/json.hpp"

namespace torvane::plugins {

// A JSON type as plugin messages name it: what was found ("boolean") and what was wanted
// ("a boolean").
struct TypeWords {
  std::string_view found;
  std::string_view wanted;
};

inline TypeWords WordsFor(json::Type t) {
  switch (t) {
    case json::Type::Null: return {"null", "null"};
    case json::Type::Bool: return {"boolean", "a boolean"};
    case json::Type::Number: return {"number", "a number"};
    case json::Type::String: return {"string", "a string"};
    case json::Type::Array: return {"array", "an array"};
    case json::Type::Object: return {"object", "an object"};
  }
  return {"value", "a value"};
}

inline Error WrongType(const json::Value& got, std::string_view path, std::string_view want = {}) {
  std::string_view found = WordsFor(got.type()).found;
  if (want.empty()) return Error(fmt::format("cannot read {} {}", found, path));
  return Error(fmt::format("cannot read {} {} as {}", found, path, want));
}

}  // namespace torvane::plugins
