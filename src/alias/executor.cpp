/*
 * Pairs the given values with an alias's parameters and builds the command and argument list to
 * run. Execute checks the alias first, then completes the values from defaults and the ask
 * callback, then checks each value, and only then substitutes. SubstituteParams replaces text and
 * checks nothing itself, so values have to pass the validator before they reach it.
 */
#include "alias/executor.hpp"

#include "core/error_format.hpp"
#include "ui/sanitize.hpp"

namespace torvane::alias {

const ErrorKind kWrongParamCount{"wrong number of parameters"};

namespace {

// The default of `name`: the first ${name:-...} among the arguments.
std::optional<std::string> defaultOf(const Alias& alias, std::string_view name) {
  for (const auto& arg : alias.Args) {
    for (const auto& p : FindPlaceholders(arg)) {
      if (p.name == name && p.has_default) return std::string(p.default_value);
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Invocation> Executor::Execute(const Alias& alias, const std::vector<std::string>& given,
                                     const AskParamFn& ask) const {
  if (auto st = alias.Validate(); !st) return Wrap(st.error(), "invalid alias");
  if (auto st = validator_.ValidateAlias(alias); !st) {
    return Wrap(st.error(), "security validation failed");
  }
  const size_t n_params = alias.Params.size();
  // From here on values[i] belongs to alias.Params[i]. With Params {host, port} and given {a, 80,
  // x}, the loop below adds nothing and x at index 2 stays an extra argument; with given {a}, it
  // starts at i = 1 and fills in port.
  std::vector<std::string> values = given;
  std::vector<std::string> missing;
  for (size_t i = values.size(); i < n_params; ++i) {
    std::optional<std::string> value = defaultOf(alias, alias.Params[i]);
    if (!value && ask) {
      auto answer = ask(alias.Params[i]);
      if (!answer) return Fail(answer.error());
      value = std::move(*answer);
    }
    if (!value) {
      missing.push_back(alias.Params[i]);
      // The empty entry keeps later values at the index of their parameter while the loop goes on,
      // so that the error can name all missing parameters at once.
      value.emplace();
    }
    values.push_back(std::move(*value));
  }
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
    return WrapF(kWrongParamCount, "{}: expected at least {}, got {} (missing {})",
                 kWrongParamCount.text, n_params, given.size(), names);
  }
  for (size_t i = 0; i < n_params; ++i) {
    if (auto st = validator_.SanitizeParamValue(values[i]); !st) {
      return WrapF(st.error(), "invalid parameter '{}' (value: {}): {}", alias.Params[i],
                   ui::Quote(values[i]), st.error().Message());
    }
  }
  for (size_t i = n_params; i < values.size(); ++i) {
    if (auto st = validator_.SanitizeParamValue(values[i]); !st) {
      return WrapF(st.error(), "invalid extra argument (value: {}): {}", ui::Quote(values[i]),
                   st.error().Message());
    }
  }
  std::map<std::string, std::string> by_name;
  for (size_t i = 0; i < n_params; ++i) by_name.insert_or_assign(alias.Params[i], values[i]);
  Invocation inv{alias.Command, SubstituteParams(alias.Args, by_name)};
  inv.args.insert(inv.args.end(), values.begin() + static_cast<std::ptrdiff_t>(n_params),
                  values.end());
  return inv;
}

std::vector<std::string> Executor::SubstituteParams(
    const std::vector<std::string>& args, const std::map<std::string, std::string>& values) const {
  if (values.empty()) return args;
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& arg : args) {
    std::string result;
    size_t copied = 0;
    for (const auto& p : FindPlaceholders(arg)) {
      auto it = values.find(std::string(p.name));
      // `copied` does not move, so the text of a placeholder without a value goes out unchanged
      // with the next append.
      if (it == values.end()) continue;
      result.append(arg, copied, p.begin - copied);
      result += it->second;
      copied = p.end;
    }
    result.append(arg, copied, std::string::npos);
    out.push_back(std::move(result));
  }
  return out;
}

}  // namespace torvane::alias
