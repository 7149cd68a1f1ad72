#include "cmd/commands.hpp"

namespace torvane::cmd {

std::unique_ptr<cli::Command> NewEmailCommand() {
  auto c = std::make_unique<cli::Command>("email");
  c->short_text = "Send emails using SMTP secrets";
  return c;
}

}  // namespace torvane::cmd
