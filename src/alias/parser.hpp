// Reading and checking alias files (TOML): the user's store, import files and templates.
#pragma once

#include <string>
#include <string_view>

#include "alias/types.hpp"
#include "alias/validator.hpp"
#include "core/error.hpp"

namespace torvane::alias {

extern const ErrorKind kInvalidTOML;      // "invalid TOML syntax"
extern const ErrorKind kEmptyFile;        // "empty .trove file"
extern const ErrorKind kNoAliases;        // "no aliases defined in .trove file"
extern const ErrorKind kFileNotFound;     // ".trove file not found"
extern const ErrorKind kFileNotReadable;  // ".trove file not readable"

class Parser {
 public:
  explicit Parser(Validator validator) : validator_(validator) {}

  Result<AliasFile> ParseFile(const std::string& path) const;
  // Decodes the document and checks every alias; one bad alias rejects the whole file.
  Result<AliasFile> Parse(std::string_view bytes) const;

 private:
  Validator validator_;
};

Parser NewParser(Validator validator);

}  // namespace torvane::alias
