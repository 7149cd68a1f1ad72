#include "cmd/output.hpp"

#include <cstdio>

#include "ui/sanitize.hpp"

namespace torvane::cmd {

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void printWarningTo(std::FILE* err, std::string_view message) {
  print(err, "Warning: " + ui::SanitizeForTerminal(message, ui::Layout::Keep) + "\n");
}

void printWarning(std::string_view message) { printWarningTo(stderr, message); }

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
