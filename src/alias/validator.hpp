// Security rules for aliases: tool allow-list, forbidden shell fragments, parameter
// names and the agreement between declared parameters and ${param} placeholders.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "alias/types.hpp"
#include "core/error.hpp"

namespace torvane::alias {

extern const ErrorKind kCommandNotAllowed;  // "command not in whitelist"
extern const ErrorKind kShellMetachars;     // "shell metacharacters not allowed"
extern const ErrorKind kPathTraversal;      // "path traversal attempt detected"
extern const ErrorKind kInvalidParamName;   // "invalid parameter name (use alphanumeric ...)"
extern const ErrorKind kParamNotUsed;       // "parameter declared but not used in args"
extern const ErrorKind kParamNotDeclared;   // "parameter used in args but not declared ..."
extern const ErrorKind kInvalidEnv;         // "invalid env entry (use VAR=secret:NAME[.FIELD])"

inline constexpr std::string_view kSecretRefPrefix = "secret:";

// One env entry of an alias, split: the variable and the secret reference after "secret:".
struct EnvEntry {
  std::string_view var;
  std::string_view ref;  // NAME or NAME.FIELD
};
// Splits "VAR=secret:REF"; kInvalidEnv for anything else.
Result<EnvEntry> ParseEnvEntry(std::string_view entry);

// Fragments tried in this order: single characters before doubled ones, so "||" reports "|".
inline constexpr std::array<std::string_view, 10> kArgFragments = {"|",  ">",  "<", ">>", "<<",
                                                                   "&&", "||", ";", "&",  "`"};
inline constexpr std::array<std::string_view, 12> kValueFragments = {
    "|", ">", "<", ">>", "<<", "&&", "||", ";", "&", "`", "$(", ")"};

// One ${name} or ${name:-default} placeholder found in an argument: [begin, end), the
// captured name and the default (when `has_default`; it may be empty).
struct Placeholder {
  size_t begin;
  size_t end;
  std::string_view name;
  std::string_view default_value = {};
  bool has_default = false;
};

// Leftmost non-overlapping matches of \$\{([a-zA-Z0-9_]+)(:-[^}]*)?\} in `arg`.
std::vector<Placeholder> FindPlaceholders(std::string_view arg);

// True when `name` matches ^[a-zA-Z0-9_]+$ as a whole.
bool IsParamName(std::string_view name);

// Whether an argument reaches out of where it should: "../" anywhere, "/etc/", "~root/"; with
// `windows_paths` also "..\", a system folder under a drive letter ("C:\Windows\") and a UNC
// path ("\\server\share"), as Windows reads them. The validator uses the rules of the system
// it was built for.
bool IsPathEscape(std::string_view arg, bool windows_paths);

// Why a command is allowed, if it is.
enum class Allowance { No, BuiltIn, ByUser };

class Validator {
 public:
  Validator() = default;
  // Also allows `extra`: commands the user allowed in the settings file.
  explicit Validator(std::vector<std::string> extra) : extra_commands_(std::move(extra)) {}

  Status ValidateAlias(const Alias& alias) const;
  Status ValidateCommand(std::string_view command) const;
  bool IsCommandAllowed(std::string_view command) const;
  Allowance AllowanceOf(std::string_view command) const;
  static const std::array<std::string_view, 9>& BuiltInCommands() { return allowed_commands_; }
  Status ValidateArgs(const std::vector<std::string>& args) const;
  Status ValidateParamNames(const std::vector<std::string>& params) const;
  Status ValidateEnv(const std::vector<std::string>& env) const;
  Status ValidateParamUsage(const std::vector<std::string>& args,
                            const std::vector<std::string>& params) const;
  // The check for one value given on the command line.
  Status SanitizeParamValue(std::string_view value) const;

 private:
  static constexpr std::array<std::string_view, 9> allowed_commands_ = {
      "fzf", "jq", "xh", "glow", "yq", "gdu", "k9s", "kdash", "task"};
  std::vector<std::string> extra_commands_;
};

Validator NewValidator(std::vector<std::string> extra = {});

// A word `alias allow` accepts: a command name looked up on PATH, not a path or an option.
Status ValidateAllowedCommandName(std::string_view name);

}  // namespace torvane::alias
