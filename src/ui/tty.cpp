/*
 * Checks the standard streams and the environment before a full-screen view is opened, and
 * measures the width of a stream.
 */
#include "ui/tty.hpp"

#include "platform/fs.hpp"
#include "platform/terminal.hpp"

namespace torvane::ui {

bool IsInteractive() {
  if (!platform::IsTerminal(platform::kStdout) || !platform::IsTerminal(platform::kStdin)) {
    return false;
  }
  // Any non-empty value counts as set, "0" and "false" included.
  for (const char* name : {"CI", "GITHUB_ACTIONS", "JENKINS_URL", "BUILDKITE", "NO_COLOR"}) {
    if (!platform::GetenvOr(name).empty()) return false;
  }
  return true;
}

int TerminalWidth(std::FILE* stream) {
  auto size = platform::GetStreamWindowSize(stream);
  // 0 is also what RenderTable and RenderAligned take as no limit.
  return size ? size->width : 0;
}

}  // namespace torvane::ui
