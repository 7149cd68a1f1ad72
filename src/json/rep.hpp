// The shared part of a JSON value (internal to the json library).
#pragma once

#include <string>
#include <vector>

#include "json/json.hpp"

namespace torvane::json {

struct Value::Rep {
  std::string text;  // an owned string, or a built number's text
  std::vector<Value> array;
  std::vector<Member> object;
};

}  // namespace torvane::json
