#include "cmd/commands.hpp"

namespace torvane::cmd {

void loadPluginCommands(cli::Command&) {}

}  // namespace torvane::cmd
