// Command lines: finding the command and parsing its flags. Words are separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cli/flags.hpp"
#include "cli/parser.hpp"

namespace cli = torvane::cli;

namespace {

// A small tree with every kind of flag, persistent flags and aliases; built afresh per input
// because parsing stores the flag values.
std::unique_ptr<cli::Command> NewRoot() {
  auto r = std::make_unique<cli::Command>("torvane");
  {
    r->version = "1.0.0";
    r->PersistentFlags().Bool("verbose", "V", false, "say more");
    r->PersistentFlags().String("config", "c", "", "config file");
    auto secret = std::make_unique<cli::Command>("secret");
    // Add takes the pointer over, so the subcommands are attached through the reference it
    // returns.
    auto& s = r->Add(std::move(secret));
    auto set = std::make_unique<cli::Command>("set <name> [value]");
    set->aliases = {"put", "add"};
    set->args = cli::MinimumNArgs(1);
    set->Flags().String("type", "t", "generic", "secret type");
    set->Flags().Int("length", "l", 32, "length");
    set->Flags().StringSlice("tags", "", {}, "tags");
    set->Flags().Bool("force", "f", false, "overwrite");
    s.Add(std::move(set));
    auto list = std::make_unique<cli::Command>("list");
    list->args = cli::NoArgs();
    s.Add(std::move(list));
    auto run = std::make_unique<cli::Command>("run <cmd>");
    // The one command here with flag parsing off, so inputs can reach that case too.
    run->disable_flag_parsing = true;
    run->args = cli::ExactArgs(1);
    r->Add(std::move(run));
    r->InitDefaultFlags();
  }
  return r;
}

}  // namespace

// Follows one command line through lookup, flag parsing and argument validation, stopping at the
// first step that refuses it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  cli::Args args;
  size_t start = 0;
  // The "<=" keeps empty words: empty input gives one empty word, and "a", NUL, "b", NUL gives
  // "a", "b" and "". After the last word start is size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  (void)cli::SplitCSV(text);

  auto root = NewRoot();
  // found->cmd refers into the tree, so root must live until the end.
  auto found = cli::Parser::Find(*root, args);
  if (!found) return 0;
  // Done before ParseFlags, so that the default flags are defined when the words are parsed.
  found->cmd->InitDefaultFlags();
  auto rest = cli::Parser::ParseFlags(*found->cmd, found->rest);
  if (!rest) return 0;
  (void)cli::Parser::ValidateArgs(*found->cmd, *rest);
  return 0;
}
