#include "cmd/commands.hpp"

namespace torvane::cmd {

std::unique_ptr<cli::Command> NewAliasCommand() {
  auto c = std::make_unique<cli::Command>("alias");
  c->short_text = "Manage command aliases";
  return c;
}

}  // namespace torvane::cmd
