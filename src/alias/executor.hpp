// Turns an alias and the values given on the command line into a tool and its arguments.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alias/types.hpp"
#include "alias/validator.hpp"
#include "core/error.hpp"

namespace torvane::alias {

extern const ErrorKind kWrongParamCount;  // "wrong number of parameters"

struct Invocation {
  std::string command;
  std::vector<std::string> args;  // each entry is one argument of the child process
};

// Asks the user for the value of a parameter that was not given and has no default;
// nullopt when no one can be asked.
using AskParamFn = std::function<Result<std::optional<std::string>>(const std::string& name)>;

class Executor {
 public:
  explicit Executor(Validator validator) : validator_(validator) {}

  // Checks the alias and every value, pairs values with parameters by position and
  // appends the values beyond the last parameter as extra arguments. A parameter without a
  // value takes its ${name:-default}, else the answer of `ask` (when set).
  Result<Invocation> Execute(const Alias& alias, const std::vector<std::string>& values,
                             const AskParamFn& ask = nullptr) const;

  // Replaces each ${name} whose name is in `values`, verbatim and in one pass.
  std::vector<std::string> SubstituteParams(const std::vector<std::string>& args,
                                            const std::map<std::string, std::string>& values) const;

 private:
  Validator validator_;
};

inline Executor NewExecutor(Validator validator) { return Executor(validator); }

}  // namespace torvane::alias
