// tplugin's command tree: keys, packages, indexes and detached signatures, one command each.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "core/error.hpp"
#include "package_writer.hpp"

namespace torvane::tplugin {

// The whole tree under the root command `tplugin`.
std::unique_ptr<cli::Command> NewTpluginCommand();

// The signing key the -k/--key flag of `cmd` names; `missing` is the error when it names none.
Result<SigningKey> KeyFromFlag(const cli::Command& cmd, const std::string& missing);

// Refuses positional words a command takes none of (or no more of), naming the first extra one.
Status NoMoreArgs(std::string_view command, const cli::Args& args, size_t allowed);

// Adds -k/--key to `cmd`.
void AddKeyFlag(cli::Command& cmd);

}  // namespace torvane::tplugin
