/*
 * Answers completion requests from the shells and builds the commands that print the shell
 * scripts. The handler of the request command passes the typed words to Complete, where collect
 * finds the command they lead to and gathers flags, subcommands, flag values or positional words,
 * and finish then filters and cleans the result. The reply is one candidate per line, closed by a
 * line with a colon and the directive, which governs whether the shell falls back on file names.
 * Flags have to be parsed before they are offered, because the choice depends on which ones were
 * already given.
 */
#include "cli/completion.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "platform/std_stream.hpp"
#include "ui/sanitize.hpp"

namespace torvane::cli {

// A value that sanitizing would alter is refused, not repaired: the altered word would no longer
// name the same thing when the shell inserts it.
bool Insertable(std::string_view value) {
  return !value.empty() && ui::SanitizeForTerminal(value) == value;
}

// Gives an empty string for a value that cannot be inserted; finish drops such entries later,
// since an empty value is not insertable either. The description is passed on as it is, and finish
// makes it safe to show.
std::string Candidate(std::string_view value, std::string_view description) {
  if (!Insertable(value)) return {};
  std::string out(value);
  if (!description.empty()) out += "\t" + std::string(description);
  return out;
}

namespace {

// Candidates come from plugin packages, alias files and the registry: those that cannot be
// inserted are dropped, and descriptions (shown in the shells' menus) are made safe to show.
Completions finish(Completions comps) {
  std::vector<std::string> kept;
  for (const auto& c : comps.candidates) {
    // Without a tab, find gives npos and the whole text is the value. With one, "get\tShow
    // one\nand more" is kept as "get\tShow one"; a line break left in would look like a further
    // candidate in the line-based reply.
    size_t tab = c.find('\t');
    std::string_view value = std::string_view(c).substr(0, tab);
    if (!Insertable(value)) continue;
    std::string out(value);
    if (tab != std::string::npos) {
      // Only the first line of a description fits in a completion menu.
      std::string_view description = std::string_view(c).substr(tab + 1);
      description = description.substr(0, description.find('\n'));
      if (!description.empty()) out += "\t" + ui::SanitizeForTerminal(description);
    }
    kept.push_back(std::move(out));
  }
  comps.candidates = std::move(kept);
  return comps;
}

// Matches names, not aliases, so a command is offered once. The help command is let through even
// when it does not count as available.
void addSubcommands(const Command& cmd, std::string_view partial, Completions& out) {
  for (const Command* c : cmd.SortedCommands()) {
    if (!c->IsAvailable() && c->Name() != kHelpCommandName) continue;
    if (c->Name().starts_with(partial))
      out.candidates.push_back(Candidate(c->Name(), c->ShownShortText()));
  }
}

// The list is taken by value, so sorting leaves the caller's order alone. A partial word "-"
// matches both forms of a flag, "--" just the long one.
void addFlags(std::vector<const Flag*> flags, std::string_view partial, Completions& out) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : flags) {
    // A flag already given is offered again only when it may repeat.
    if (f->hidden || (f->changed && !FlagSet::Repeatable(*f))) continue;
    std::string usage = UnquoteUsage(*f).second;
    std::string long_name = "--" + f->name;
    if (long_name.starts_with(partial)) out.candidates.push_back(Candidate(long_name, usage));
    if (!f->shorthand.empty()) {
      std::string short_name = "-" + f->shorthand;
      if (short_name.starts_with(partial)) out.candidates.push_back(Candidate(short_name, usage));
    }
  }
}

// The flag that takes the next word as its value when `word` is one, else nullptr.
const Flag* awaitingFlag(Command& cmd, std::string_view word) {
  // A lone dash is no flag, and a word with '=' already carries its value, so neither waits for
  // the next word.
  if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string_view::npos) {
    return nullptr;
  }
  if (word.starts_with("--")) {
    const Flag* f = Parser::Lookup(cmd, word.substr(2));
    return f != nullptr && f->type != FlagType::Bool ? f : nullptr;
  }
  // Walks a group of short flags. If a is a switch and o takes a value, "-ao" waits for the next
  // word, but in "-oa" the rest of the word, "a", is already the value of o, so nothing is
  // awaited.
  for (size_t k = 1; k < word.size(); ++k) {
    const Flag* f = Parser::LookupShort(cmd, word[k]);
    if (f == nullptr) return nullptr;
    if (f->type != FlagType::Bool) return k + 1 == word.size() ? f : nullptr;
  }
  return nullptr;
}

// Candidates for the value of `flag`, from the command's completer for it; the shell's file
// names when it has none.
Completions completeFlagValue(Command& cmd, const Flag& flag, const Args& words,
                              std::string_view partial) {
  Completions out;
  auto it = cmd.flag_value_completers.find(flag.name);
  if (it == cmd.flag_value_completers.end()) return out;
  Args positionals;
  // Parsing also sets the other flags typed so far, which the completer can read from the command.
  // If it fails, the completer still runs, with no positional words.
  if (auto parsed = Parser::ParseFlags(cmd, words)) positionals = std::move(*parsed);
  for (auto& c : it->second(cmd, positionals, partial)) {
    if (c.starts_with(partial)) out.candidates.push_back(std::move(c));
  }
  // Set even when nothing matched, so that a completer without an answer does not bring up file
  // names.
  out.directive = kCompNoFileComp;
  return out;
}

// The last word is the one being typed and the others are complete: for "alias get fo", the
// command is looked up with "alias get" and the candidates must start with "fo". An empty last
// word matches every candidate.
Completions collect(Command& root, const Args& words) {
  Completions out;
  std::string partial = words.empty() ? "" : words.back();
  // The empty case is handled apart because stepping back from the end of an empty vector is
  // undefined.
  Args before(words.begin(), words.empty() ? words.end() : words.end() - 1);

  auto found = Parser::Find(root, before);
  if (!found) return out;
  Command& cmd = *found->cmd;
  // Needed before any parsing here, so that --help is known as a flag and can be offered.
  cmd.InitDefaultFlags();

  if (cmd.disable_flag_parsing) {
    // Its words go to its handler unparsed (a plugin's own arguments): its subcommands are
    // offered in first place, anything else is left to the shell's file names.
    if (found->rest.empty() && !partial.starts_with("-") && cmd.HasAvailableSubCommands()) {
      addSubcommands(cmd, partial, out);
      if (!out.candidates.empty()) out.directive = kCompNoFileComp;
    }
    return out;
  }
  // Comes before the full parse below, which would see the flag without its value. The flag itself
  // is left out of the words handed on.
  if (!found->rest.empty()) {
    if (const Flag* flag = awaitingFlag(cmd, found->rest.back())) {
      Args before_flag(found->rest.begin(), found->rest.end() - 1);
      return completeFlagValue(cmd, *flag, before_flag, partial);
    }
  }
  auto positionals = Parser::ParseFlags(cmd, found->rest);
  if (!positionals) return out;
  bool after_dash = false;
  // After a bare "--" a word with a leading dash is positional, so flags are no longer offered.
  for (const auto& w : found->rest) after_dash = after_dash || w == "--";

  if (!after_dash && partial.starts_with("-")) {
    if (partial.find('=') != std::string::npos) return out;  // a flag's value
    addFlags(LocalFlags(cmd), partial, out);
    addFlags(InheritedFlags(cmd), partial, out);
    out.directive = kCompNoFileComp;
    return out;
  }
  // A subcommand can stand only in first place, so a positional word already typed rules them out.
  // The command's own completer below may add to the same list.
  if (positionals->empty() && cmd.HasAvailableSubCommands()) {
    addSubcommands(cmd, partial, out);
    out.directive = kCompNoFileComp;
  }
  if (cmd.complete_args) {
    for (auto& c : cmd.complete_args(cmd, *positionals, partial)) {
      if (c.starts_with(partial)) out.candidates.push_back(std::move(c));
    }
    out.directive = kCompNoFileComp;
  }
  return out;
}

}  // namespace

Completions Complete(Command& root, const Args& words) { return finish(collect(root, words)); }

bool IsCompleteRequest(std::string_view word) {
  return word == kCompleteRequestName || word == kCompleteRequestNoDescName;
}

// Flag parsing is off because the words belong to the command line being completed: a half-typed
// "--he" must reach the handler as it is. The choice about descriptions is made here and captured
// as a bool, so the handler does not hold on to the name's view.
std::unique_ptr<Command> NewCompleteRequestCommand(std::string_view name) {
  auto c = std::make_unique<Command>(fmt::format("{} [command-line]", name));
  c->short_text = "Request shell completion choices for the specified command-line";
  c->hidden = true;
  c->disable_flag_parsing = true;
  bool descriptions = name == kCompleteRequestName;
  c->run = [descriptions](Command& self, const Args& args) -> Status {
    Completions comps = Complete(self.Root(), args);
    std::string text;
    for (const auto& cand : comps.candidates) {
      text += descriptions ? cand : cand.substr(0, cand.find('\t'));
      text += "\n";
    }
    // Written even when there are no candidates, so the reply has at least this line.
    text += fmt::format(":{}\n", comps.directive);
    (void)platform::WriteStream(self.Out(), text);
    return Ok();
  };
  return c;
}

namespace {

// Used where no word fits. An empty complete_args would leave the shell to offer file names, while
// a completer that returns nothing prevents that.
std::vector<std::string> noCandidates(Command&, const Args&, std::string_view) { return {}; }

// The two arguments of script are the program name and whether the script should ask for
// descriptions.
struct Shell {
  std::string_view name;
  std::string (*script)(std::string_view, bool);
  std::string_view load_help;  // "{0}" stands for the program name
};

std::unique_ptr<Command> newShellCommand(const Shell& shell, const std::string& program) {
  auto c = std::make_unique<Command>(std::string(shell.name));
  c->short_text = fmt::format("Generate the autocompletion script for {}", shell.name);
  // The text is a format string chosen at run time, so braces meant for the shell are doubled in
  // it: "${{fpath[1]}}" comes out as "${fpath[1]}".
  c->long_text = fmt::format(fmt::runtime(shell.load_help), program);
  c->args = NoArgs();
  c->disable_flags_in_use_line = true;
  c->Flags().Bool("no-descriptions", "", false, "disable completion descriptions");
  c->complete_args = noCandidates;
  auto script = shell.script;
  c->run = [script](Command& self, const Args&) -> Status {
    std::string text = script(self.Root().Name(), !self.GetBool("no-descriptions"));
    (void)platform::WriteStream(self.Out(), text);
    return Ok();
  };
  return c;
}

constexpr Shell kShells[] = {
    {"bash", BashScript,
     "Generate the autocompletion script for the bash shell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\tsource <({0} completion bash)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t{0} completion bash > ~/.local/share/bash-completion/completions/{0}\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"zsh", ZshScript,
     "Generate the autocompletion script for the zsh shell.\n\n"
     "If shell completion is not already enabled in your environment you will need\n"
     "to enable it. You can execute the following once:\n\n"
     "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
     "To load completions in your current shell session:\n\n"
     "\tsource <({0} completion zsh)\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t{0} completion zsh > \"${{fpath[1]}}/_{0}\"\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"fish", FishScript,
     "Generate the autocompletion script for the fish shell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t{0} completion fish | source\n\n"
     "To load completions for every new session, execute once:\n\n"
     "\t{0} completion fish > ~/.config/fish/completions/{0}.fish\n\n"
     "You will need to start a new shell for this setup to take effect.\n"},
    {"powershell", PowerShellScript,
     "Generate the autocompletion script for powershell.\n\n"
     "To load completions in your current shell session:\n\n"
     "\t{0} completion powershell | Out-String | Invoke-Expression\n\n"
     "To load completions for every new session, add the output of the above command\n"
     "to your powershell profile.\n"},
};

}  // namespace

// The root is used only for its name while the texts are built. The scripts take the name again
// from the tree when they are printed.
std::unique_ptr<Command> NewCompletionCommand(const Command& root) {
  auto c = std::make_unique<Command>(std::string(kCompletionCommandName));
  c->short_text = "Generate the autocompletion script for the specified shell";
  c->long_text = fmt::format(
      "Generate the autocompletion script for {} for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.\n",
      root.Name());
  c->args = NoArgs();
  c->complete_args = noCandidates;
  for (const Shell& shell : kShells) c->Add(newShellCommand(shell, root.Name()));
  return c;
}

}  // namespace torvane::cli
