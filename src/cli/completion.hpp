// Shell completion: the `completion` command with its scripts, and the hidden request
// command the scripts call back ("<program> __complete <words...> <partial>").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace torvane::cli {

// Bits of the directive line ":<n>" that ends a completion answer.
enum CompletionDirective : int {
  kCompDefault = 0,      // the shell may fall back to file names
  kCompError = 1,        // complete nothing
  kCompNoSpace = 2,      // no space after the completed word
  kCompNoFileComp = 4,   // no file-name fallback
  kCompFilterExt = 8,    // candidates are file extensions to complete files with
  kCompFilterDirs = 16,  // complete directories only
  kCompKeepOrder = 32,   // keep the candidates' order
};

struct Completions {
  // "value" or "value\tdescription"; descriptions come out of Complete made safe to show.
  std::vector<std::string> candidates;
  int directive = kCompDefault;
};

// Whether the shells can insert `value` as one word that means what it shows: printable text.
// A control character could not be typed, and a tab or line end would split the answer into
// candidates of the sender's choosing. Complete drops the candidates that fail this.
bool Insertable(std::string_view value);
// "value\tdescription" (just "value" without a description); empty when `value` cannot be
// inserted.
std::string Candidate(std::string_view value, std::string_view description);

// Candidates for the last of `words` (the partial word; "" completes a new word), the
// earlier words being the command line after the program name.
Completions Complete(Command& root, const Args& words);

// The hidden commands the shell scripts call: with descriptions, and without.
inline constexpr std::string_view kCompleteRequestName = "__complete";
inline constexpr std::string_view kCompleteRequestNoDescName = "__completeNoDesc";
bool IsCompleteRequest(std::string_view word);
std::unique_ptr<Command> NewCompleteRequestCommand(std::string_view name);

// `completion` with one subcommand per shell, for the program `root` names.
std::unique_ptr<Command> NewCompletionCommand(const Command& root);

// The scripts, for a program called `name`; without `descriptions` they ask for bare
// candidates.
std::string BashScript(std::string_view name, bool descriptions);
std::string ZshScript(std::string_view name, bool descriptions);
std::string FishScript(std::string_view name, bool descriptions);
std::string PowerShellScript(std::string_view name, bool descriptions);

}  // namespace torvane::cli
