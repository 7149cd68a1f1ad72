// What the manual pages add to the command tree's own texts: the files the program keeps and
// the environment it reads.
#pragma once

#include "cli/manpage.hpp"

namespace torvane::cmd {

cli::ManOptions manualOptions();
// The environment variables the program reads, for the root command's help.
std::string environmentHelp();

}  // namespace torvane::cmd
