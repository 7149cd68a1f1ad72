#include "cmd/commands.hpp"

namespace torvane::cmd {

std::unique_ptr<cli::Command> NewPluginCommand() {
  auto c = std::make_unique<cli::Command>("plugin [plugin-name] [args...]");
  c->short_text = "Manage TORVANE plugins";
  return c;
}

}  // namespace torvane::cmd
