// Records shared by the credits client and the local product manifest, and their JSON form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "json/json.hpp"

namespace torvane::credits {

struct Version {
  std::string version;
  std::string build_date;
  std::string git_commit;
};

struct Contributor {
  std::string name;
  std::string role;
  std::string email;  // left out of the JSON when empty
};

struct Credits {
  std::string author;
  std::string email;
  std::string website;
  std::string description;
  std::optional<std::vector<Contributor>> contributors;  // null when absent
};

// The envelope of every answer of the credits service.
struct APIResponse {
  bool success = false;
  json::Value data;  // any JSON value; null when absent
  std::string error;
};

json::Value ToJSON(const Version& v);
json::Value ToJSON(const Credits& c);

// Decoding by the reading rules of the program's JSON records: members in any order,
// unknown ones ignored, names matched exactly and then ignoring case, null or missing
// leaving the zero value; a member of the wrong JSON type is an error naming it.
Status FromJSON(const json::Value& v, Version& out);
Status FromJSON(const json::Value& v, Credits& out);
Status FromJSON(const json::Value& v, APIResponse& out);

}  // namespace torvane::credits
