/*
 * Builds the help and usage text of commands and provides the help command that prints it.
 * LocalFlags and InheritedFlags collect pointers to flags the commands own, FlagUsages lays them
 * out in two columns, and UsageString joins these with the other sections. HelpString puts the
 * description in front. The help command finds its target with Parser::Find and calls
 * InitDefaultFlags before building the text, so that flags added there are listed too.
 */
#include "cli/help.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cli/parser.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "ui/sanitize.hpp"
#include "platform/std_stream.hpp"

namespace torvane::cli {

namespace {

constexpr size_t kMinNamePadding = 11;

// FlagUsages ends with a newline, and UsageString adds its own blank lines between sections, so
// trailing space is cut first.
std::string trimRight(std::string_view s) { return std::string(strings::TrimRight(s, " \n\t\r")); }

bool listed(const Flag* f) { return !f->hidden; }

}  // namespace

// Finds the placeholder for the flag's value. The usage "write to `file` instead" gives the name
// file and the text without backquotes. Only the first pair counts, and a lone backquote stays in
// the text.
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag) {
  size_t open = flag.usage.find('`');
  if (open != std::string::npos) {
    size_t close = flag.usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = flag.usage.substr(open + 1, close - open - 1);
      std::string usage = flag.usage.substr(0, open) + name + flag.usage.substr(close + 1);
      return {name, usage};
    }
  }
  switch (flag.type) {
    case FlagType::String:
      return {"string", flag.usage};
    case FlagType::Int:
      return {"int", flag.usage};
    case FlagType::StringSlice:
      return {"strings", flag.usage};
    case FlagType::StringArray:
      return {"stringArray", flag.usage};
    case FlagType::Bool:
      // An empty name makes FlagUsages show no value placeholder for a boolean.
      return {"", flag.usage};
  }
  return {"", flag.usage};
}

namespace {

std::string nameAndAliases(const Command& cmd) {
  std::string out = cmd.Name();
  for (const auto& a : cmd.aliases) out += ", " + a;
  return out;
}

size_t namePadding(const Command& cmd) {
  size_t width = kMinNamePadding;
  for (const Command* c : cmd.SortedCommands()) {
    // Must select the same commands as the listing in UsageString, which shows the help command
    // even when it is not available; otherwise a listed name could be wider than the column.
    if (c->IsAvailable() || c->Name() == kHelpCommandName) {
      width = std::max(width, utf8::Count(c->Name()));
    }
  }
  return width;
}

// "[`a` `b`]": the words as the help command's error shows them.
std::string backquotedList(const Args& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += " ";
    // A word containing a backquote or line break would blur the list, so it goes through
    // ui::Quote instead.
    bool plain = words[i].find_first_of("`\n\r\t") == std::string::npos;
    out += plain ? "`" + words[i] + "`" : ui::Quote(words[i]);
  }
  return out + "]";
}

}  // namespace

// The vector is taken by value, so sorting by long name leaves the caller's order alone.
std::string FlagUsages(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  struct Row {
    std::string left;
    std::string right;
  };
  // Rows are collected first because the right column's position depends on the widest left part.
  std::vector<Row> rows;
  size_t max_left = 0;
  for (const Flag* f : flags) {
    if (!listed(f)) continue;
    Row row;
    // Six spaces take the place of "  -x, ", so long names line up with or without a shorthand.
    row.left = f->shorthand.empty() ? fmt::format("      --{}", f->name)
                                    : fmt::format("  -{}, --{}", f->shorthand, f->name);
    auto [varname, usage] = UnquoteUsage(*f);
    if (!varname.empty()) row.left += " " + varname;
    row.right = usage;
    if (!f->default_text.empty()) {
      // Only String defaults are quoted; the others read like (default 5).
      row.right += f->type == FlagType::String
                       ? fmt::format(" (default {})", ui::Quote(f->default_text))
                       : fmt::format(" (default {})", f->default_text);
    }
    max_left = std::max(max_left, row.left.size());
    rows.push_back(std::move(row));
  }
  std::string out;
  for (const auto& row : rows) {
    // If the widest left part is 14, the right column starts after 17 characters. A left part of
    // 10 is padded with 4 + 3 spaces, and continuation lines get 17.
    std::string indent(max_left + 3, ' ');
    std::string right;
    // Continuation lines of a multi-line usage line up under its first line.
    for (char c : row.right) {
      right += c;
      if (c == '\n') right += indent;
    }
    out += row.left + std::string(max_left - row.left.size() + 3, ' ') + right + "\n";
  }
  return out;
}

std::vector<const Flag*> LocalFlags(const Command& cmd) {
  std::vector<const Flag*> out;
  for (const auto& f : cmd.Flags().All()) out.push_back(f.get());
  for (const auto& f : cmd.PersistentFlags().All()) {
    // A flag of the command's own hides a persistent one of the same name, so no name is listed
    // twice.
    if (cmd.Flags().Lookup(f->name) == nullptr) out.push_back(f.get());
  }
  return out;
}

std::vector<const Flag*> InheritedFlags(const Command& cmd) {
  std::vector<const Flag*> out;
  auto seen = [&](std::string_view name) {
    if (cmd.Flags().Lookup(name) != nullptr || cmd.PersistentFlags().Lookup(name) != nullptr) {
      return true;
    }
    // The walk goes from the parent upwards, so for a repeated name the nearest ancestor's flag is
    // kept and those further up are skipped.
    return std::any_of(out.begin(), out.end(), [&](const Flag* f) { return f->name == name; });
  };
  for (const Command* c = cmd.Parent(); c != nullptr; c = c->Parent()) {
    for (const auto& f : c->PersistentFlags().All()) {
      if (!seen(f->name)) out.push_back(f.get());
    }
  }
  return out;
}

std::string Command::UseLine() const {
  std::string line = parent_ != nullptr ? parent_->CommandPath() + " " + use : use;
  if (disable_flags_in_use_line) return line;
  auto local = LocalFlags(*this);
  auto inherited = InheritedFlags(*this);
  bool has_flags = std::any_of(local.begin(), local.end(), listed) ||
                   std::any_of(inherited.begin(), inherited.end(), listed);
  // A use text that already places [flags] itself does not get a second one.
  if (has_flags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::UsageString() const {
  std::string s = "Usage:";
  // A command that only groups others has no run function and shows just the [command] form.
  if (run) s += "\n  " + UseLine();
  bool has_commands = HasAvailableSubCommands();
  if (has_commands) s += "\n  " + CommandPath() + " [command]";
  if (!aliases.empty()) s += "\n\nAliases:\n  " + nameAndAliases(*this);
  if (!example.empty()) s += "\n\nExamples:\n" + example;
  if (has_commands) {
    s += "\n\nAvailable Commands:";
    size_t pad = namePadding(*this);
    for (const Command* c : SortedCommands()) {
      if (!c->IsAvailable() && c->Name() != kHelpCommandName) continue;
      std::string name = c->Name();
      // The sizes are unsigned, so min keeps the subtraction from wrapping round. With a width of
      // 11, get is followed by 8 spaces and the separating one.
      s += "\n  " + name + std::string(pad - std::min(pad, utf8::Count(name)), ' ') + " " +
           c->ShownShortText();
    }
  }
  auto local = LocalFlags(*this);
  if (std::any_of(local.begin(), local.end(), listed)) {
    s += "\n\nFlags:\n" + trimRight(FlagUsages(local));
  }
  auto inherited = InheritedFlags(*this);
  if (std::any_of(inherited.begin(), inherited.end(), listed)) {
    s += "\n\nGlobal Flags:\n" + trimRight(FlagUsages(inherited));
  }
  if (has_commands) {
    s += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.",
                     CommandPath());
  }
  return s + "\n";
}

std::string Command::ShownShortText() const {
  return outside_text ? ui::SanitizeForTerminal(short_text, ui::Layout::Keep) : short_text;
}

std::string Command::HelpString() const {
  std::string s;
  // The function takes precedence over the fixed long text, and the short text fills in when the
  // result is empty. Sanitising comes after this choice so that it covers whichever was taken.
  std::string long_body = long_text_func ? long_text_func(*this) : long_text;
  if (long_body.empty()) long_body = short_text;
  if (outside_text) long_body = ui::SanitizeForTerminal(long_body, ui::Layout::Keep);
  std::string body = trimRight(long_body);
  if (!body.empty()) s += body + "\n\n";
  // A command that neither runs nor has subcommands shows its description alone.
  if (run || HasSubCommands()) s += UsageString();
  return s;
}

std::unique_ptr<Command> NewHelpCommand(std::string_view program) {
  auto c = std::make_unique<Command>(fmt::format("{} [command]", kHelpCommandName));
  c->short_text = "Help about any command";
  c->long_text = fmt::format(
      "Help provides help for any command in the application.\n"
      "Simply type {} help [path to command] for full details.",
      program);
  c->complete_args = [](Command& self, const Args& args, std::string_view) {
    std::vector<std::string> out;
    auto found = Parser::Find(self.Root(), args);
    // Words left over after the lookup mean the path names no command, so there is nothing to
    // offer. The partial word is not used here, and candidates are returned unfiltered.
    if (!found || !found->rest.empty()) return out;
    for (const Command* sub : found->cmd->SortedCommands()) {
      if (sub->IsAvailable()) out.push_back(sub->Name() + "\t" + sub->ShownShortText());
    }
    return out;
  };
  c->run = [](Command& self, const Args& args) -> Status {
    Command& root = self.Root();
    auto found = Parser::Find(root, args);
    // An unknown topic is reported on the error stream together with the root's usage, yet the
    // status is Ok, so the caller sees a success.
    if (!found) {
      std::string text = fmt::format("Unknown help topic {}\n", backquotedList(args));
      root.InitDefaultFlags();
      text += root.UsageString();
      (void)platform::WriteStream(self.Err(), text);
      return Ok();
    }
    found->cmd->InitDefaultFlags();
    // Written to the found command's own output, which need not be that of the help command.
    std::string text = found->cmd->HelpString();
    (void)platform::WriteStream(found->cmd->Out(), text);
    return Ok();
  };
  return c;
}

}  // namespace torvane::cli
