// Reading records from a parsed document by the member rules: a member is found by its exact
// name, else ignoring letter case, the last duplicate winning; a member that is missing or null
// leaves the field's zero value; one of the wrong type is an error in the caller's words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/json.hpp"

namespace torvane::json {

// The member `name` of `obj` by the member rules, or nullptr when it is missing or null.
const Value* Field(const Value& obj, std::string_view name);

// Words the error for `got`, found at `path` where a value of type `want` belongs.
using TypeMismatch = Error (*)(const Value& got, std::string_view path, Type want);

class RecordReader {
 public:
  explicit constexpr RecordReader(TypeMismatch mismatch) : mismatch_(mismatch) {}

  // Each reader leaves `out` as it is when `v` is nullptr or null.
  Status String(const Value* v, std::string_view path, std::string& out) const;
  Status Bool(const Value* v, std::string_view path, bool& out) const;
  // An array of strings, replacing `out`; null items read as "".
  Status Strings(const Value* v, std::string_view path, std::vector<std::string>& out) const;

  Error Mismatch(const Value& got, std::string_view path, Type want) const {
    return mismatch_(got, path, want);
  }

 private:
  TypeMismatch mismatch_;
};

}  // namespace torvane::json
