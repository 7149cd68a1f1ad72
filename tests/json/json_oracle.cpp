// simdjson as an oracle for the reader tests.
#include "json_oracle.hpp"

#include <simdjson.h>

#include <cmath>
#include <fmt/format.h>

namespace torvane::json::testing {
namespace {

// Walks both trees in step and returns at the first difference. An empty string means equal, so a
// caller passes a non-empty result straight up. simdjson's type picks the check, and the path
// grows on the way down, so a mismatch in the second item of member a is reported at $.a[1].
std::string compare(simdjson::dom::element e, const Value& v, const std::string& path) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::NULL_VALUE:
      return v.IsNull() ? "" : path + ": expected null";
    case element_type::BOOL:
      if (!v.IsBool() || v.AsBool() != bool(e.get_bool())) return path + ": bool differs";
      return "";
    case element_type::STRING: {
      std::string_view s = e.get_string();
      if (!v.IsString()) return path + ": expected a string";
      if (v.AsString() != s) return path + fmt::format(": string differs: {:?} vs {:?}", v.AsString(), s);
      return "";
    }
    // Compared as integers, not doubles: 9007199254740993 and 9007199254740992 are the same
    // double, so a comparison by double would miss that error.
    case element_type::INT64: {
      int64_t i = e.get_int64();
      int64_t mine = 0;
      if (!v.IsNumber() || !v.AsInt64(mine) || mine != i)
        return path + fmt::format(": int {} vs {}", v.NumberText(), i);
      return "";
    }
    // simdjson uses UINT64 for integers above the int64 maximum, such as 9223372036854775808.
    // AsInt64 can't hold these, so both sides are compared as doubles.
    case element_type::UINT64:
    case element_type::DOUBLE: {
      double d = e.type() == element_type::DOUBLE ? double(e.get_double())
                                                  : static_cast<double>(uint64_t(e.get_uint64()));
      if (!v.IsNumber() || v.AsDouble() != d)
        return path + fmt::format(": number {} ({}) vs {}", v.NumberText(), v.AsDouble(), d);
      return "";
    }
    case element_type::ARRAY: {
      if (!v.IsArray()) return path + ": expected an array";
      simdjson::dom::array a = e.get_array();
      // The sizes must match before the loop, because it indexes our array with simdjson's
      // positions.
      if (a.size() != v.AsArray().size()) return path + ": array sizes differ";
      size_t i = 0;
      for (auto item : a) {
        auto d = compare(item, v.AsArray()[i], fmt::format("{}[{}]", path, i));
        if (!d.empty()) return d;
        ++i;
      }
      return "";
    }
    case element_type::OBJECT: {
      if (!v.IsObject()) return path + ": expected an object";
      simdjson::dom::object o = e.get_object();
      if (o.size() != v.AsObject().size()) return path + ": member counts differ";
      size_t i = 0;
      for (auto field : o) {
        // Members are paired by position, not looked up by name, so order and duplicate names are
        // compared too.
        const Member& m = v.AsObject()[i];
        if (m.name() != field.key) return path + fmt::format(": member name {:?} vs {:?}", m.name(), field.key);
        auto d = compare(field.value, m.value, fmt::format("{}.{}", path, field.key));
        if (!d.empty()) return d;
        ++i;
      }
      return "";
    }
  }
  return path + ": unknown simdjson type";
}

}  // namespace

std::string CompareWithSimdjson(std::string_view text, const Value& ours) {
  simdjson::dom::parser parser;
  // simdjson may read past the end of its input, so it needs a padded copy. The parser owns the
  // parsed tree and must outlive root.
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  auto err = parser.parse(padded).get(root);
  if (err) return std::string("simdjson rejected it: ") + simdjson::error_message(err);
  return compare(root, ours, "$");
}

bool SimdjsonAccepts(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  // get returns an error code whose success value is zero, so the negation is true on success.
  return !parser.parse(padded).get(root);
}

bool SimdjsonNumberOutOfRange(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  auto err = parser.parse(padded).get(root);
  return err == simdjson::NUMBER_ERROR;
}

// Containers need no type test: an accessor of the wrong type gives an empty list, so a scalar
// falls through both loops to false.
bool HasInfiniteNumber(const Value& v) {
  if (v.IsNumber()) return std::isinf(v.AsDouble());
  for (const auto& item : v.AsArray()) {
    if (HasInfiniteNumber(item)) return true;
  }
  for (const auto& m : v.AsObject()) {
    if (HasInfiniteNumber(m.value)) return true;
  }
  return false;
}

}  // namespace torvane::json::testing
