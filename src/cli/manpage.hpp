// Manual pages written from the command tree: the same texts, flags and defaults as `--help`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/command.hpp"

namespace torvane::cli {

// A section every page carries after the commands' own (FILES, ENVIRONMENT): tagged entries.
struct ManSection {
  std::string title;
  std::vector<std::pair<std::string, std::string>> entries;  // term, description
};

struct ManOptions {
  std::string source;  // footer, "torvane 1.3.0"
  std::string manual = "User Commands";
  std::vector<ManSection> sections;
};

struct ManPage {
  std::string file;  // "torvane-alias.1"
  std::string text;  // roff (man macros), ASCII only
};

// One page for the root ("<root>.1", listing every command) and one per listed top-level
// command ("<root>-<command>.1", describing it and all its subcommands). Hidden commands are
// left out. The root's built-in commands are added first.
std::vector<ManPage> ManPages(Command& root, const ManOptions& options);

// One page ("<root>.1") for a small program: its description and options, then every command
// in a subsection with its synopsis, description, options and examples (the subcommands of the
// built-in `completion` left to its own help).
ManPage ProgramPage(Command& root, const ManOptions& options);

// `text` as roff body text: escapes, and no line starting with a control character. Letters
// beyond ASCII become \[uXXXX]; pictographs and other symbols without a glyph in the usual
// fonts are left out, typographic marks become their nearest roff form.
std::string RoffText(std::string_view text);

}  // namespace torvane::cli
