// Finding the command a word list names, and parsing its flags.
#pragma once

#include <string_view>

#include "cli/command.hpp"

namespace torvane::cli {

class Parser {
 public:
  struct Found {
    Command* cmd = nullptr;
    Args rest;  // the words without the command names
  };

  // Walks the subcommand names at the front of `args` (flags may sit between them).
  // The root refuses a first positional word that names no command.
  static Result<Found> Find(Command& root, const Args& args);

  // Parses the flags of `cmd` (its own, then the persistent ones of it and its ancestors)
  // out of `args` and returns the positional words. "--" ends the flags.
  static Result<Args> ParseFlags(Command& cmd, const Args& args);

  static Status ValidateArgs(const Command& cmd, const Args& args);

  // The flag `name` as `cmd` sees it, or nullptr.
  static Flag* Lookup(Command& cmd, std::string_view name);
  static Flag* LookupShort(Command& cmd, char c);

 private:
  // Index of the last word consumed by the flag word at args[i] (i, or i+1 for a value).
  static size_t skipFlag(Command& cmd, const Args& args, size_t i);
};

}  // namespace torvane::cli
