#include "cli/command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "cli/completion.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "cli/suggest.hpp"
#include "platform/std_stream.hpp"
#include "ui/sanitize.hpp"

namespace torvane::cli {

namespace {

const ErrorKind kUsageMistake{"usage mistake"};

// Local flags count only on the command itself, so the loop starts again at that command and reads
// persistent flags alone. The nearest definition wins: a persistent flag on a child hides one of
// the same name on the root.
const Flag* lookupConst(const Command& cmd, std::string_view name) {
  if (const Flag* f = cmd.Flags().Lookup(name)) return f;
  for (const Command* c = &cmd; c != nullptr; c = c->Parent()) {
    if (const Flag* f = c->PersistentFlags().Lookup(name)) return f;
  }
  return nullptr;
}

bool shorthandInUse(Command& cmd, char c) { return Parser::LookupShort(cmd, c) != nullptr; }

void write(std::FILE* f, std::string_view text) { (void)platform::WriteStream(f, text); }

// "Error: <message>", then the hint on a line of its own: messages carry words typed by the user
// and texts from outside (server replies, file contents), which must not reach the terminal as
// control sequences.
std::string errorText(const Error& err) {
  std::string text =
      fmt::format("Error: {}\n", ui::SanitizeForTerminal(err.Message(), ui::Layout::Keep));
  if (!err.Hint().empty()) {
    text += fmt::format("Hint: {}\n", ui::SanitizeForTerminal(err.Hint(), ui::Layout::Keep));
  }
  return text;
}

// A usage mistake (the words do not fit the command): the error, then the command's usage, so
// the user sees what the command takes.
Status reportUsageMistake(const Command& root, Command& cmd, Error err) {
  write(root.Err(), errorText(err));
  write(root.Err(), cmd.UsageString() + "\n");
  return Fail(std::move(err));
}

// A failure of the work itself: the command was typed correctly, so its usage would mislead.
Status reportFailure(const Command& root, Error err) {
  write(root.Err(), errorText(err));
  return Fail(std::move(err));
}

// A word that names no command of `group`: reported as the root reports one, with the close
// names and where to ask for help.
Status reportUnknownCommand(const Command& root, const Command& group, std::string_view word) {
  Error err =
      UsageMistake(fmt::format("unknown command {} for {}{}", ui::Quote(word),
                               ui::Quote(group.CommandPath()), SuggestionText(group, word)));
  write(root.Err(), errorText(err));
  write(root.Err(), fmt::format("Run '{} --help' for usage.\n", group.CommandPath()));
  return Fail(std::move(err));
}

// Runs the command `Find` chose with the words left after the command names.
Status runCommand(const Command& root, Command& cmd, const Args& rest) {
  cmd.InitDefaultFlags();
  Args positionals = rest;
  if (!cmd.disable_flag_parsing) {
    auto parsed = Parser::ParseFlags(cmd, rest);
    if (!parsed) return reportUsageMistake(root, cmd, parsed.error());
    positionals = std::move(*parsed);
    if (cmd.GetBool("help")) {
      write(cmd.Out(), cmd.HelpString());
      return Ok();
    }
    if (!cmd.version.empty() && cmd.GetBool("version")) {
      write(cmd.Out(), fmt::format("{} version {}\n", cmd.Name(), cmd.version));
      return Ok();
    }
  }
  if (!cmd.run) {
    // A group: alone it shows its help, but a word that names none of its commands is a typo,
    // which scripts must notice.
    if (!positionals.empty() && cmd.HasSubCommands()) {
      return reportUnknownCommand(root, cmd, positionals[0]);
    }
    write(cmd.Out(), cmd.HelpString());
    return Ok();
  }
  if (auto st = Parser::ValidateArgs(cmd, positionals); !st) {
    return reportUsageMistake(root, cmd, st.error());
  }
  if (auto st = cmd.run(cmd, positionals); !st) {
    if (IsUsageMistake(st.error())) return reportUsageMistake(root, cmd, st.error());
    return reportFailure(root, st.error());
  }
  return Ok();
}

}  // namespace

Error UsageMistake(std::string message) {
  return Error::WithCause(std::move(message), Error(kUsageMistake));
}

bool IsUsageMistake(const Error& err) { return Is(err, kUsageMistake); }

// The back pointer stays valid because a Command can be neither copied nor moved. The returned
// reference also survives later additions: when the vector grows, only the owning pointers move.
Command& Command::Add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

void Command::addBuiltIn(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.insert(children_.begin(), std::move(child));
}

std::string Command::Name() const {
  // Without a space, find gives npos and substr takes the whole line; "get <name>" gives "get".
  size_t end = use.find(' ');
  return use.substr(0, end);
}

// Keeps the leading space, so "get <name>" gives " <name>", ready to append to a path.
std::string Command::use_rest() const {
  size_t space = use.find(' ');
  return space == std::string::npos ? "" : use.substr(space);
}

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

// Names are tried across all children before any alias, so an alias cannot take a word that is a
// sibling's name, whatever the order of registration. Within each pass the first registered child
// wins.
Command* Command::FindChild(std::string_view word) const {
  for (const auto& child : children_) {
    if (child->Name() == word) return child.get();
  }
  for (const auto& child : children_) {
    if (std::find(child->aliases.begin(), child->aliases.end(), word) != child->aliases.end()) {
      return child.get();
    }
  }
  return nullptr;
}

bool Command::HasSubCommands() const { return !children_.empty(); }

std::vector<const Command*> Command::SortedCommands() const {
  std::vector<const Command*> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.push_back(c.get());
  // Stability keeps equal names in order of registration, and sorting makes them neighbours, which
  // std::unique needs to drop the later ones.
  std::stable_sort(out.begin(), out.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  auto same_name = [](const Command* a, const Command* b) { return a->Name() == b->Name(); };
  out.erase(std::unique(out.begin(), out.end(), same_name), out.end());
  return out;
}

bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAvailable(); });
}

// Calls itself down the tree through HasAvailableSubCommands; a group whose children are all
// hidden is therefore unavailable too.
bool Command::IsAvailable() const {
  if (hidden) return false;
  return static_cast<bool>(run) || HasAvailableSubCommands();
}

// Safe to repeat, since flags already present are left alone. When -h or -v is taken, the flag is
// still added, but with its long name only.
void Command::InitDefaultFlags() {
  if (flags_.Lookup("help") == nullptr) {
    flags_.Bool("help", shorthandInUse(*this, 'h') ? "" : "h", false, "help for " + Name());
  }
  if (!version.empty() && flags_.Lookup("version") == nullptr) {
    flags_.Bool("version", shorthandInUse(*this, 'v') ? "" : "v", false, "version for " + Name());
  }
}

const Flag* Command::LookupFlag(std::string_view name) const { return lookupConst(*this, name); }

// The type is not checked here, unlike in the getters below.
std::string Command::GetString(std::string_view name) const {
  const Flag* f = LookupFlag(name);
  return f == nullptr ? "" : f->string_value;
}

bool Command::GetBool(std::string_view name) const {
  const Flag* f = LookupFlag(name);
  return f != nullptr && f->type == FlagType::Bool && f->bool_value;
}

int Command::GetInt(std::string_view name) const {
  const Flag* f = LookupFlag(name);
  if (f == nullptr || f->type != FlagType::Int) return 0;
  // The parser has checked the digits already.
  return static_cast<int>(std::strtol(f->string_value.c_str(), nullptr, 10));
}

std::vector<std::string> Command::GetStringSlice(std::string_view name) const {
  const Flag* f = LookupFlag(name);
  if (f == nullptr || !FlagSet::Repeatable(*f)) return {};
  return f->slice_value;
}

bool Command::Changed(std::string_view name) const {
  const Flag* f = LookupFlag(name);
  return f != nullptr && f->changed;
}

// The nearest stream set on the way up wins, so SetOut on the root redirects every command without
// a stream of its own.
std::FILE* Command::Out() const {
  if (out_ != nullptr) return out_;
  return parent_ != nullptr ? parent_->Out() : stdout;
}

std::FILE* Command::Err() const {
  if (err_ != nullptr) return err_;
  return parent_ != nullptr ? parent_->Err() : stderr;
}

void Command::AddBuiltInCommands() {
  // The built-in commands exist only on a root that has commands of its own.
  if (!HasSubCommands() || built_ins_added_) return;
  built_ins_added_ = true;
  // Each call inserts at the front, so "help" ends up ahead of "completion".
  addBuiltIn(NewCompletionCommand(*this));
  addBuiltIn(NewHelpCommand(Name()));
}

Status Command::Execute(const Args& args) {
  AddBuiltInCommands();
  // The completion request command is only grafted on when it is being called, so it never
  // changes how other words are dispatched.
  if (built_ins_added_ && !complete_request_added_ && !args.empty() && IsCompleteRequest(args[0])) {
    complete_request_added_ = true;
    addBuiltIn(NewCompleteRequestCommand(args[0]));
  }
  auto found = Parser::Find(*this, args);
  if (!found) {
    write(Err(), errorText(found.error()));
    write(Err(), fmt::format("Run '{} --help' for usage.\n", CommandPath()));
    return Fail(found.error());
  }
  return runCommand(*this, *found->cmd, found->rest);
}

}  // namespace torvane::cli
