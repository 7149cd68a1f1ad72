// The alias record, its structural checks and its short-name rule.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace torvane::alias {

extern const ErrorKind kDescriptionRequired;  // "alias description is required"
extern const ErrorKind kCommandRequired;      // "alias command is required"
extern const ErrorKind kUsageRequired;        // "alias usage is required"
extern const ErrorKind kDescriptionTooLong;   // "alias description too long (max 200 chars)"
extern const ErrorKind kUsageTooLong;         // "alias usage too long (max 100 chars)"
extern const ErrorKind kTooManyArgs;          // "too many args (max 50)"
extern const ErrorKind kTooManyParams;        // "too many params (max 10)"

// Limits in bytes of UTF-8 text, and in entries.
inline constexpr size_t kMaxDescriptionBytes = 200;
inline constexpr size_t kMaxUsageBytes = 100;
inline constexpr size_t kMaxArgs = 50;
inline constexpr size_t kMaxParams = 10;

using TimePoint = std::chrono::system_clock::time_point;

// Where an alias came from. Only an alias a template installed may be replaced by a template
// without being asked: the user's own and imported ones are kept.
enum class AliasOrigin { User, Template };
// The value of the "origin" key of an alias a template installed.
inline constexpr std::string_view kTemplateOrigin = "template";

struct Alias {
  std::string Name;  // the key of the store; the table name in the file
  std::string ShortName;
  std::string Description;
  std::string Command;
  std::vector<std::string> Args;
  std::vector<std::string> Params;
  std::string Usage;
  // "VAR=secret:NAME[.FIELD]": the child's VAR is set to that secret's field when the alias
  // runs. The value goes to the environment only: never into arguments, dry runs or files.
  std::vector<std::string> Env;
  TimePoint CreatedAt{};  // in memory only
  TimePoint UpdatedAt{};  // in memory only
  // Stored as "origin = 'template'" for template aliases only, so that the files of the
  // user's own aliases read the same to any version of the program.
  AliasOrigin Origin = AliasOrigin::User;

  // Structural checks; the first failure in a fixed order.
  Status Validate() const;
  // The stored short name, or one derived from the name (first character, then
  // consonants and digits, at most about five bytes).
  std::string GenerateShortName() const;
  bool HasParams() const { return !Params.empty(); }
  size_t ParamCount() const { return Params.size(); }
};

// The contents of an alias file: aliases by name, in byte order of the names.
struct AliasFile {
  std::map<std::string, Alias> Aliases;
};

}  // namespace torvane::alias
