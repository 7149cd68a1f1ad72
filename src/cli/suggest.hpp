// "Did you mean" suggestions for mistyped command names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::cli {

class Command;

// Edit distance between `a` and `b` (insertions, deletions, substitutions), ASCII
// letters compared without case.
int Levenshtein(std::string_view a, std::string_view b);

// Names of the listed subcommands of `cmd` within distance 2 of `typed` or starting
// with it (case-insensitive), sorted by name.
std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view typed);

// "\n\nDid you mean this?\n\t<name>\n..." or "" when nothing is close.
std::string SuggestionText(const Command& cmd, std::string_view typed);

}  // namespace torvane::cli
