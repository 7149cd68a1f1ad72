// `tplugin pack`: puts a manifest (from a file and/or flags) and executables into a signed package.
#pragma once

#include <memory>

#include "cli/command.hpp"

namespace torvane::tplugin {

std::unique_ptr<cli::Command> NewPackCommand();

}  // namespace torvane::tplugin
