#include "cmd/commands.hpp"

namespace torvane::cmd {

Status executeAliasQuickly(const std::string& short_name, const std::vector<std::string>&) {
  return Failf("alias not found: {}", short_name);
}

}  // namespace torvane::cmd
