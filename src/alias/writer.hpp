// The TOML form of an alias file, written by hand so the layout stays fixed.
#pragma once

#include <string>

#include "alias/types.hpp"
#include "core/error.hpp"

namespace torvane::alias {

// "[alias]", then one "[alias.<name>]" table per alias in byte order of the names, with
// short, description, command, args, params and usage in that order. Fails on text that
// is not valid UTF-8, which no TOML reader would accept back.
Result<std::string> EncodeAliasFile(const AliasFile& file);

}  // namespace torvane::alias
