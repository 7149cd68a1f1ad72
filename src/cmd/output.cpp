#include "cmd/output.hpp"

#include <cstdio>

#include "ui/sanitize.hpp"

namespace torvane::cmd {

void writeOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void writeErr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void printWarning(std::string_view message) {
  writeErr("Warning: " + ui::SanitizeForTerminal(message, ui::Layout::Keep) + "\n");
}

std::string shownText(std::string_view text) { return ui::SanitizeForTerminal(text); }

std::string joinStrings(const std::vector<std::string>& items, std::string_view sep) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) s += sep;
    s += items[i];
  }
  return s;
}

}  // namespace torvane::cmd
