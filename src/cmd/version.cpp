#include "cmd/commands.hpp"

namespace torvane::cmd {

std::unique_ptr<cli::Command> NewVersionCommand() {
  auto c = std::make_unique<cli::Command>("version");
  c->short_text = "Show version information";
  return c;
}

}  // namespace torvane::cmd
