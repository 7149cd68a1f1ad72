#include "cmd/commands.hpp"

namespace torvane::cmd {

std::unique_ptr<cli::Command> NewCreditsCommand() {
  auto c = std::make_unique<cli::Command>("credits");
  c->short_text = "Show credits and contributor information";
  return c;
}

}  // namespace torvane::cmd
