/*
 * Decides whether an alias may be used: its command must be on the built-in or the user's list,
 * its arguments free of shell syntax and escaping paths, and its placeholders must agree with its
 * declared parameters. ValidateAlias runs these checks in turn and stops at the first failure.
 * Values supplied for parameters are not part of the alias and go through SanitizeParamValue
 * instead. The checks compare text only; no path is resolved and no command is looked up on disk.
 */
#include "alias/validator.hpp"

#include <algorithm>

#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "platform/system.hpp"

namespace torvane::alias {

const ErrorKind kCommandNotAllowed{"command not in whitelist"};
const ErrorKind kShellMetachars{"shell metacharacters not allowed"};
const ErrorKind kPathTraversal{"path traversal attempt detected"};
const ErrorKind kInvalidParamName{"invalid parameter name (use alphanumeric and underscore only)"};
const ErrorKind kParamNotUsed{"parameter declared but not used in args"};
const ErrorKind kParamNotDeclared{"parameter used in args but not declared in params"};
const ErrorKind kInvalidEnv{"invalid env entry (use VAR=secret:NAME[.FIELD])"};

namespace {

// Shared by parameter names, placeholders, environment variables and command names, so widening
// this set changes all four.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace

// The first two patterns match anywhere, so "--file=/etc/hosts" is caught too, while "~root/"
// counts only at the start. The Windows rules depend on the argument, not on the platform of the
// build.
bool IsPathEscape(std::string_view arg, bool windows_paths) {
  if (contains(arg, "../") || contains(arg, "/etc/") || arg.starts_with("~root/")) return true;
  if (!windows_paths) return false;
  if (contains(arg, "..\\")) return true;
  // UNC: "\\server\share", "//server/share" and the "\\?\" forms.
  if (arg.size() >= 2 && (arg[0] == '\\' || arg[0] == '/') && (arg[1] == '\\' || arg[1] == '/')) {
    return true;
  }
  // A drive letter's system folder, either separator, any letter case.
  for (size_t i = 0; i + 3 <= arg.size(); ++i) {
    bool drive = ((arg[i] >= 'a' && arg[i] <= 'z') || (arg[i] >= 'A' && arg[i] <= 'Z')) &&
                 arg[i + 1] == ':' && (arg[i + 2] == '\\' || arg[i + 2] == '/');
    if (!drive) continue;
    std::string_view rest = arg.substr(i + 3);
    // The separator is part of the comparison, so "C:\WindowsApps" does not match; the last test
    // covers the bare folder with nothing after it.
    if (strings::EqualFold(rest.substr(0, 8), "windows\\") ||
        strings::EqualFold(rest.substr(0, 8), "windows/") || strings::EqualFold(rest, "windows")) {
      return true;
    }
  }
  return false;
}

// Hand-written rather than std::regex: this runs on every implicit alias lookup, and
// the two patterns are simple enough to match exactly by hand.
std::vector<Placeholder> FindPlaceholders(std::string_view arg) {
  // In "a${X}b${Y:-z}" this finds X at offsets 1 to 5 and Y at 6 to 13 with default "z"; end
  // offsets are exclusive. Text that fits neither form is skipped without an error.
  std::vector<Placeholder> found;
  size_t pos = 0;
  while ((pos = arg.find("${", pos)) != std::string_view::npos) {
    size_t name_begin = pos + 2;
    size_t i = name_begin;
    while (i < arg.size() && isNameChar(arg[i])) ++i;
    std::string_view name = arg.substr(name_begin, i - name_begin);
    if (i > name_begin && i < arg.size() && arg[i] == '}') {
      found.push_back({pos, i + 1, name});
      pos = i + 1;
    } else if (i > name_begin && arg.substr(i).starts_with(":-") &&
               arg.find('}', i + 2) != std::string_view::npos) {
      // The first '}' ends the default, so a default cannot contain one. "${X:-}" is accepted with
      // an empty default, and the flag tells it from "${X}".
      size_t close = arg.find('}', i + 2);
      found.push_back({pos, close + 1, name, arg.substr(i + 2, close - i - 2), true});
      pos = close + 1;
    } else {
      // Moving on by one character lets a later start still be found: "${${X}" yields X at offset
      // 2.
      ++pos;
    }
  }
  return found;
}

bool IsParamName(std::string_view name) {
  // all_of is true for an empty range, hence the separate test. A leading digit is allowed here,
  // unlike in an environment variable's name.
  return !name.empty() && std::all_of(name.begin(), name.end(), isNameChar);
}

Result<EnvEntry> ParseEnvEntry(std::string_view entry) {
  // Only the first '=' splits the entry; later ones belong to the value. Without any, var is the
  // whole entry, and the npos test below must return before eq + 1 wraps to 0.
  size_t eq = entry.find('=');
  std::string_view var = entry.substr(0, eq);
  bool name_ok = !var.empty() && !(var[0] >= '0' && var[0] <= '9') &&
                 std::all_of(var.begin(), var.end(), isNameChar);
  if (eq == std::string_view::npos || !name_ok) {
    return WrapF(kInvalidEnv, "{}: {:?}", kInvalidEnv.text, entry);
  }
  std::string_view value = entry.substr(eq + 1);
  if (!value.starts_with(kSecretRefPrefix) || value.size() == kSecretRefPrefix.size()) {
    return WrapF(kInvalidEnv, "{}: {:?}", kInvalidEnv.text, entry);
  }
  // The reference is handed back unsplit: "TOKEN=secret:db.password" gives "TOKEN" and
  // "db.password".
  return EnvEntry{var, value.substr(kSecretRefPrefix.size())};
}

Validator NewValidator(std::vector<std::string> extra) { return Validator(std::move(extra)); }

Status ValidateAllowedCommandName(std::string_view name) {
  auto plain = [](char c) { return isNameChar(c) || c == '-' || c == '.' || c == '+'; };
  // A slash is outside the set, so "bin/x" fails, and a leading '-' is refused although "my-tool"
  // passes.
  if (name.empty() || name.front() == '-' || name.front() == '.' ||
      !std::all_of(name.begin(), name.end(), plain)) {
    return Failf("'{}' is not a command name (letters, digits, '_', '-', '.', '+'; no path)", name);
  }
  return Ok();
}

Status Validator::ValidateAlias(const Alias& alias) const {
  // Parameter names are checked before their usage, so ValidateParamUsage compares only
  // well-formed names.
  if (auto st = ValidateCommand(alias.Command); !st) return st;
  if (auto st = ValidateArgs(alias.Args); !st) return st;
  if (auto st = ValidateParamNames(alias.Params); !st) return st;
  if (auto st = ValidateEnv(alias.Env); !st) return st;
  return ValidateParamUsage(alias.Args, alias.Params);
}

Status Validator::ValidateEnv(const std::vector<std::string>& env) const {
  for (const auto& entry : env) {
    if (auto e = ParseEnvEntry(entry); !e) return Fail(e.error());
  }
  return Ok();
}

Allowance Validator::AllowanceOf(std::string_view command) const {
  // The built-in list comes first, so a name on both lists is reported as BuiltIn. Both
  // comparisons are exact, letter case included.
  if (std::find(allowed_commands_.begin(), allowed_commands_.end(), command) !=
      allowed_commands_.end()) {
    return Allowance::BuiltIn;
  }
  // A name that could not be allowed by `alias allow` is never taken from the settings either.
  if (!ValidateAllowedCommandName(command)) return Allowance::No;
  return std::find(extra_commands_.begin(), extra_commands_.end(), command) != extra_commands_.end()
             ? Allowance::ByUser
             : Allowance::No;
}

bool Validator::IsCommandAllowed(std::string_view command) const {
  return AllowanceOf(command) != Allowance::No;
}

Status Validator::ValidateCommand(std::string_view command) const {
  if (IsCommandAllowed(command)) return Ok();
  // This text is separate from allowed_commands_, so a change to the built-in commands has to be
  // made here as well.
  std::string allowed = "fzf, jq, xh, glow, yq, gdu, k9s, kdash, task";
  for (const auto& extra : extra_commands_) allowed += ", " + extra;
  Error err =
      WrapF(kCommandNotAllowed, "{}: '{}' (allowed: {})", kCommandNotAllowed.text, command, allowed)
          .error();
  // The hint appears only for a name that `alias allow` would take; a command given as a path gets
  // the plain error.
  if (ValidateAllowedCommandName(command)) {
    err = err.WithHint(fmt::format("run 'torvane alias allow {}' to allow it", command));
  }
  return Fail(err);
}

Status Validator::ValidateArgs(const std::vector<std::string>& args) const {
  for (const auto& arg : args) {
    // Command substitution gets its own message ahead of the fragment list. Placeholders such as
    // "${X}" do not match, since they use a brace.
    if (contains(arg, "$(") && contains(arg, ")")) {
      return WrapF(kShellMetachars, "{}: command substitution $()", kShellMetachars.text);
    }
    for (auto fragment : kArgFragments) {
      if (contains(arg, fragment)) {
        return WrapF(kShellMetachars, "{}: '{}' in '{}'", kShellMetachars.text, fragment, arg);
      }
    }
    if (IsPathEscape(arg, platform::kWindows)) {
      return WrapF(kPathTraversal, "{}: '{}'", kPathTraversal.text, arg);
    }
  }
  return Ok();
}

Status Validator::ValidateParamNames(const std::vector<std::string>& params) const {
  for (const auto& name : params) {
    // A name refused here could not match a placeholder either, as FindPlaceholders accepts the
    // same characters.
    if (!IsParamName(name)) {
      return WrapF(kInvalidParamName, "{}: '{}'", kInvalidParamName.text, name);
    }
  }
  return Ok();
}

Status Validator::ValidateParamUsage(const std::vector<std::string>& args,
                                     const std::vector<std::string>& params) const {
  // Used names in order of first appearance, so the report is stable.
  std::vector<std::string_view> used;
  for (const auto& arg : args) {
    for (const auto& p : FindPlaceholders(arg)) {
      // A placeholder with a default counts as used like any other, so "${ns:-main}" still needs
      // ns among the params.
      if (std::find(used.begin(), used.end(), p.name) == used.end()) used.push_back(p.name);
    }
  }
  // Unused declarations are reported before undeclared placeholders: with args "${a}" and params
  // "b", the error names b.
  for (const auto& name : params) {
    if (std::find(used.begin(), used.end(), name) == used.end()) {
      return WrapF(kParamNotUsed, "{}: '{}'", kParamNotUsed.text, name);
    }
  }
  for (auto name : used) {
    if (std::find(params.begin(), params.end(), name) == params.end()) {
      // Doubled braces print as single ones, so the name ns appears as '${ns}'.
      return WrapF(kParamNotDeclared, "{}: '${{{}}}'", kParamNotDeclared.text, name);
    }
  }
  return Ok();
}

Status Validator::SanitizeParamValue(std::string_view value) const {
  // Despite the method's name the value is never altered, only accepted or refused. It has its own
  // fragment list, apart from the one for arguments, and the message names the fragment but leaves
  // out the value.
  for (auto fragment : kValueFragments) {
    if (contains(value, fragment)) {
      return WrapF(kShellMetachars, "{}: '{}' in parameter value", kShellMetachars.text, fragment);
    }
  }
  // Only steps to a parent directory are looked for here, not the fuller set of IsPathEscape; a
  // backslash counts as a separator on Windows alone.
  if (contains(value, "../") || (platform::kWindows && contains(value, "..\\"))) {
    return WrapF(kPathTraversal, "{}: in parameter value", kPathTraversal.text);
  }
  return Ok();
}

}  // namespace torvane::alias
