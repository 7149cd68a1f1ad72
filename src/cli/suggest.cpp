/*
 * Picks the available subcommands that are close to a mistyped word, by edit distance or by
 * prefix, and formats them as the hint that Parser::Find appends to its error.
 */
#include "cli/suggest.hpp"

#include <algorithm>

#include "cli/command.hpp"
#include "core/strings.hpp"

namespace torvane::cli {

int Levenshtein(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row serves for the whole table: `diagonal` keeps the previous row's value at j - 1,
    // which row[j - 1] no longer holds by then.
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int above = row[j];
      int cost = strings::ToLowerAscii(a[i - 1]) == strings::ToLowerAscii(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view typed) {
  std::vector<std::string> out;
  std::string typed_lower = strings::ToLower(typed);
  for (const Command* child : cmd.SortedCommands()) {
    if (!child->IsAvailable()) continue;
    std::string name = child->Name();
    // Two swapped letters cost 2, so "lsit" still finds "list"; "ex" is 4 away from "export" and
    // gets in as a prefix.
    if (Levenshtein(typed, name) <= 2 || strings::ToLower(name).starts_with(typed_lower)) {
      out.push_back(std::move(name));
    }
  }
  return out;
}

std::string SuggestionText(const Command& cmd, std::string_view typed) {
  auto names = SuggestionsFor(cmd, typed);
  if (names.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& n : names) out += "\t" + n + "\n";
  return out;
}

}  // namespace torvane::cli
