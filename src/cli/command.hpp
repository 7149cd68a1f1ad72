// Command tree: nested commands, flags, argument rules, help and dispatch.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.hpp"
#include "core/error.hpp"

namespace torvane::cli {

class Command;
// Names of the commands that Execute adds to a root with subcommands of its own.
inline constexpr std::string_view kHelpCommandName = "help";
inline constexpr std::string_view kCompletionCommandName = "completion";

using Args = std::vector<std::string>;

// A usage mistake: the words do not fit the command (a missing required flag, a stray
// argument). Reported with the command's usage; any other failure of a handler is reported
// without it, since the command was typed correctly.
Error UsageMistake(std::string message);
bool IsUsageMistake(const Error& err);
using RunFunc = std::function<Status(Command& cmd, const Args& args)>;
// Shell-completion candidates for the positional word `to_complete`, given the positional
// words before it. Each candidate is "value" or "value\tdescription".
using CompleteFunc = std::function<std::vector<std::string>(Command& cmd, const Args& args,
                                                            std::string_view to_complete)>;

// Positional-argument rule, checked before the handler runs.
struct ArgRule {
  enum class Kind { Any, None, Exact, AtLeast };
  Kind kind = Kind::Any;
  int n = 0;
};
inline ArgRule AnyArgs() { return {}; }
// No positional words at all (otherwise an "unknown command" error naming the word and the
// command).
inline ArgRule NoArgs() { return {ArgRule::Kind::None, 0}; }
inline ArgRule ExactArgs(int n) { return {ArgRule::Kind::Exact, n}; }
inline ArgRule MinimumNArgs(int n) { return {ArgRule::Kind::AtLeast, n}; }

class Command {
 public:
  explicit Command(std::string use_line) : use(std::move(use_line)) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string use;  // "get <name>": the first word is the name
  std::vector<std::string> aliases;
  std::string short_text;  // one line in command lists
  std::string long_text;   // help body; short_text when empty
  // Computes the help body on demand instead of `long_text` (for costly texts that most
  // runs never show, or texts that depend on where the help goes: the command's Out()).
  std::function<std::string(const Command&)> long_text_func;
  // The texts come from outside the program (a plugin package): help and completion make them
  // safe for the terminal when they show them, so that runs which show nothing pay nothing.
  bool outside_text = false;
  std::string example;  // shown under "Examples:"
  std::string version;  // root only: enables --version/-v
  ArgRule args;
  RunFunc run;                 // empty for a group: invoking it prints its help
  CompleteFunc complete_args;  // empty: the shell completes file names
  // Candidates for the values of flags, by long flag name (`args` are then the positional
  // words so far); flags without one leave the value to the shell's file names.
  std::map<std::string, CompleteFunc, std::less<>> flag_value_completers;
  bool disable_flag_parsing = false;  // every word after the command goes to `run`
  bool disable_flags_in_use_line = false;
  bool hidden = false;  // not listed in help or completion

  // Adds a subcommand; returns it for further set-up.
  Command& Add(std::unique_ptr<Command> child);

  FlagSet& Flags() { return flags_; }                       // this command only
  FlagSet& PersistentFlags() { return persistent_flags_; }  // this command and descendants
  const FlagSet& Flags() const { return flags_; }
  const FlagSet& PersistentFlags() const { return persistent_flags_; }

  // Flag values after parsing, looked up in the local flags, then in the persistent
  // flags of this command and its ancestors. Unknown names give the zero value.
  std::string GetString(std::string_view name) const;
  bool GetBool(std::string_view name) const;
  int GetInt(std::string_view name) const;
  std::vector<std::string> GetStringSlice(std::string_view name) const;  // or a StringArray
  bool Changed(std::string_view name) const;                             // set on the command line
  const Flag* LookupFlag(std::string_view name) const;

  std::string Name() const;
  // The word that reached this command on the last dispatch: its name or one of its aliases
  // (empty when it was not reached by a word).
  const std::string& CalledAs() const { return called_as_; }
  std::string CommandPath() const;  // "torvane alias get"
  std::string UseLine() const;      // CommandPath plus the rest of `use` (+ " [flags]")
  Command* Parent() const { return parent_; }
  Command& Root();
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  // Direct child by name or alias, or nullptr.
  Command* FindChild(std::string_view word) const;
  bool HasSubCommands() const;
  // Subcommands sorted by name, hidden ones included; of several with one name only the
  // first registered, the one that words reach.
  std::vector<const Command*> SortedCommands() const;
  // Listed in help, suggestions and completion: not hidden, and runnable or a group
  // with a listed subcommand.
  bool IsAvailable() const;
  bool HasAvailableSubCommands() const;
  // Adds the --help flag (and --version on a command with a version text) unless the
  // command defines them itself. Execute does this on the command it runs.
  void InitDefaultFlags();

  std::string UsageString() const;     // "Usage:", aliases, examples, commands, flags, hint
  std::string ShownShortText() const;  // short_text as help and completion show it
  std::string HelpString() const;      // long text, then the usage string

  // Adds the commands every root with subcommands has: `help` and `completion`. Execute does
  // this; others that walk the whole tree (manual pages) call it first.
  void AddBuiltInCommands();

  // Parses `args` (the words after the program name) from this (root) command,
  // dispatches and returns the handler's error. Failures are reported on the error
  // stream ("Error: <message>" + usage) before being returned.
  Status Execute(const Args& args);

  // The process exit status a successful run asks for (a child's status passed on), kept on
  // the root; 0 unless a handler set it.
  void SetExitStatus(int status) { Root().exit_status_ = status; }
  int ExitStatus() { return Root().exit_status_; }

  // Streams used for help, usage and errors (stdout / stderr by default).
  void SetOut(std::FILE* out) { out_ = out; }
  void SetErr(std::FILE* err) { err_ = err; }
  std::FILE* Out() const;
  std::FILE* Err() const;

 private:
  std::string use_rest() const;
  // Built-in commands go first so that commands added at run time never shadow them.
  void addBuiltIn(std::unique_ptr<Command> child);
  std::vector<std::unique_ptr<Command>> children_;
  bool built_ins_added_ = false;
  bool complete_request_added_ = false;
  Command* parent_ = nullptr;
  std::string called_as_;
  FlagSet flags_;
  FlagSet persistent_flags_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  int exit_status_ = 0;
  friend class Parser;
};

}  // namespace torvane::cli
