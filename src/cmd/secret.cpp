#include "cmd/commands.hpp"

namespace torvane::cmd {

std::unique_ptr<cli::Command> NewSecretCommand() {
  auto c = std::make_unique<cli::Command>("secret");
  c->short_text = "Manage encrypted secrets";
  return c;
}

}  // namespace torvane::cmd
