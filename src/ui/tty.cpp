#include "ui/tty.hpp"

#include <unistd.h>

#include "platform/fs.hpp"

namespace torvane::ui {

bool IsInteractive() {
  if (::isatty(STDOUT_FILENO) != 1 || ::isatty(STDIN_FILENO) != 1) return false;
  // Any non-empty value counts as set, "0" and "false" included.
  for (const char* name : {"CI", "GITHUB_ACTIONS", "JENKINS_URL", "BUILDKITE", "NO_COLOR"}) {
    if (!platform::GetenvOr(name).empty()) return false;
  }
  return true;
}

}  // namespace torvane::ui
