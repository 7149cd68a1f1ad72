// The `alias` command group: list, show, create, delete, run, export and import aliases.
#include <fmt/core.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alias/executor.hpp"
#include "alias/manager.hpp"
#include "alias/text.hpp"
#include "cli/quote.hpp"
#include "cli/tabwriter.hpp"
#include "cmd/alias_report.hpp"
#include "cmd/alias_template.hpp"
#include "cmd/commands.hpp"
#include "cmd/completers.hpp"
#include "cmd/output.hpp"
#include "cmd/root.hpp"
#include "cmd/secret_tools.hpp"
#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "core/rfc3339.hpp"
#include "core/strings.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "platform/password.hpp"
#include "platform/secret_memory.hpp"
#include "plugins/manager.hpp"

namespace torvane::cmd {

// The pieces that each subcommand needs are set here; flags, completers and other names are added
// by the caller on the reference that Add returns.
std::unique_ptr<cli::Command> newSubcommand(std::string use, std::string short_text,
                                            std::string long_text, cli::ArgRule rule,
                                            cli::RunFunc run) {
  auto c = std::make_unique<cli::Command>(std::move(use));
  c->short_text = std::move(short_text);
  c->long_text = std::move(long_text);
  c->args = rule;
  c->run = std::move(run);
  return c;
}

// Common first step of the handlers below: finds the home directory, reads the allowed commands,
// then opens the store in the scripts directory. The first step that fails ends it with that
// step's error.
Result<alias::Manager> getAliasManager() {
  auto home = platform::HomeDir();
  if (!home) return Wrap(home.error(), "failed to get home directory");
  auto allowed = allowedAliasCommands();
  if (!allowed) return Fail(allowed.error());
  auto store = alias::NewManager(data_dir::ScriptsDir(*home), std::move(*allowed));
  // Done here so that each handler gets a store that already knows the built-in command words. A
  // failed store skips this and is returned with its error.
  if (store) store->SetReservedWords(BuiltinCommandWords());
  return store;
}

// Turns an alias's VAR=secret:NAME entries into environment strings for the child process. The
// result holds secret values, so the caller must wipe it after use, as runAliasRun does.
Result<std::vector<std::string>> aliasSecretEnvironment(const cli::Command& cmd,
                                                        const alias::Alias& a) {
  // An alias without entries returns before secretEnvironment is called, so running it does not
  // involve secrets at all.
  if (a.Env.empty()) return std::vector<std::string>();
  std::vector<std::pair<std::string, std::string>> requests;
  for (const auto& entry : a.Env) {
    // All entries are parsed before any secret is requested, so one malformed entry fails the run
    // without a lookup.
    auto parsed = alias::ParseEnvEntry(entry);
    if (!parsed) return Fail(parsed.error());
    requests.emplace_back(std::string(parsed->var), std::string(parsed->ref));
  }
  auto env = secretEnvironment(cmd, requests);
  if (!env) return WrapF(env.error(), "alias '{}': {}", shownText(a.Name), env.error().Message());
  return env;
}

// Gives the executor a way to ask for a parameter value. An empty optional means that no answer
// could be had, which differs from an error and from an empty answer. The returned function keeps
// the `err` pointer, so that stream must stay open as long as the function is used.
alias::AskParamFn askParamOnTerminal(std::FILE* err) {
  return [err](const std::string& name) -> Result<std::optional<std::string>> {
    // Checked at each question rather than when the function is made, so creating it without a
    // terminal does no harm.
    if (!platform::HasTerminal()) return std::optional<std::string>();
    auto st = ask(platform::PromptStream(err), fmt::format("Value for parameter '{}': ", name));
    if (!st) return Fail(st.error());
    auto line = platform::ReadAnswer();
    if (!line) return Wrap(line.error(), "failed to read the parameter's value");
    // An answer that is not complete counts as none, even if it holds some text. A complete but
    // empty line is passed on as an empty value.
    if (!line->complete) return std::optional<std::string>();
    return std::optional<std::string>(std::move(line->text));
  };
}

namespace {

// "[a b c]": a list the way it is shown to users.
std::string bracketList(const std::vector<std::string>& items) {
  // The items are joined by spaces without quoting, so an item with a space looks like two. Good
  // for display only; aliasJson keeps the items apart.
  return "[" + shownText(strings::Join(items, " ")) + "]";
}

std::string localTime(alias::TimePoint t) {
  auto c = platform::LocalTime(std::chrono::system_clock::to_time_t(t));
  // Fixed widths keep the times aligned: month 3 prints as 03.
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

// The same moment for scripts: RFC 3339 in UTC.
std::string utcTime(alias::TimePoint t) {
  return rfc3339::Format(rfc3339::FromUnix(std::chrono::system_clock::to_time_t(t), 0, 0));
}

// Must name the same keys as aliasJson writes, since `list` and `get` both pass it to addJsonFlag.
// A key added there belongs here too.
constexpr std::string_view kAliasFields =
    "name, short, command, args, params, usage, env, description, created, updated";

// Shared by `list` and `get`, so a script finds the same object in both. "env" shows the entries
// as stored, which name a secret and not its value.
json::Value aliasJson(const alias::Alias& a) {
  return jsonObject({{"name", jsonText(a.Name)},
                     {"short", jsonText(a.ShortName)},
                     {"command", jsonText(a.Command)},
                     {"args", jsonStrings(a.Args)},
                     {"params", jsonStrings(a.Params)},
                     {"usage", jsonText(a.Usage)},
                     {"env", jsonStrings(a.Env)},
                     {"description", jsonText(a.Description)},
                     {"created", jsonText(utcTime(a.CreatedAt))},
                     {"updated", jsonText(utcTime(a.UpdatedAt))}});
}

// " <a> <b>" for parameters a and b; nothing without parameters.
std::string paramSuffix(const std::vector<std::string>& params) {
  if (params.empty()) return "";
  // The separator closes one name and opens the next: url and token join to "url> <token", and the
  // outer pieces complete it to " <url> <token>".
  return " <" + strings::Join(params, "> <") + ">";
}

// Used for both --args and --params. Only the ends of each item are trimmed, so "GET, a b" gives
// "GET" and "a b", with the inner space kept.
std::vector<std::string> splitTrimmed(std::string_view text) {
  auto parts = strings::Split(text, ',');
  for (auto& part : parts) part = std::string(alias::TrimSpace(part));
  return parts;
}

Status runAliasList(cli::Command& cmd, const cli::Args&) {
  auto store = getAliasManager();
  if (!store) return Fail(store.error());
  auto aliases = store->List();
  if (!aliases) return Wrap(aliases.error(), "failed to list aliases");
  // Comes before the check for an empty list, so a script gets an empty array there and not the
  // hint meant for people.
  if (wantsJson(cmd)) {
    json::Value doc = json::Value::Array();
    for (const auto& a : *aliases) doc.Append(aliasJson(a));
    printJson(cmd.Out(), doc);
    return Ok();
  }
  if (aliases->empty()) {
    print(cmd.Out(),
          "No aliases configured.\n\nCreate your first alias:\n"
          "  torvane alias set jq-pretty \"jq -C .\" --description \"Pretty print JSON\"\n");
    return Ok();
  }
  std::string out = fmt::format("Configured aliases ({}):\n\n", aliases->size());
  cli::TabWriter tw(3);
  tw.Write("NAME\tSHORT\tCOMMAND\tDESCRIPTION\n");
  // The rules are multi-byte characters, but TabWriter measures in code points, so four of them
  // are as wide as NAME.
  tw.Write("────\t─────\t───────\t───────────\n");
  for (const auto& a : *aliases) {
    // The note shares the COMMAND cell, since no tab stands before it; an alias with two
    // parameters shows " <2 params>" after its command.
    std::string note = a.HasParams() ? fmt::format(" <{} params>", a.ParamCount()) : "";
    // Cells are made safe first, so that the writer measures what the terminal shows (and a
    // tab in a text cannot open a column of its own).
    tw.Write(fmt::format("{}\t{}\t{}{}\t{}\n", shownText(a.Name), shownText(a.ShortName),
                         shownText(a.Command), note, shownText(a.Description)));
  }
  // A column's width depends on its widest cell, so the table can be laid out only once all rows
  // are written.
  out += tw.Flush();
  out += fmt::format("\nAlias file: {}\n", shownText(store->GetAliasFile()));
  print(cmd.Out(), out);
  return Ok();
}

Status runAliasGet(cli::Command& cmd, const cli::Args& args) {
  auto store = getAliasManager();
  if (!store) return Fail(store.error());
  // args[0] exists because `get` is registered with ExactArgs(1).
  auto a = store->Get(args[0]);
  if (!a) return Wrap(a.error(), "failed to get alias");
  if (wantsJson(cmd)) {
    printJson(cmd.Out(), aliasJson(*a));
    return Ok();
  }
  std::string out =
      fmt::format("Alias: {}\nDescription: {}\nCommand: {}\nArgs: {}\n", shownText(a->Name),
                  shownText(a->Description), shownText(a->Command), bracketList(a->Args));
  // Params and Env appear only when the alias has some, while the Args line is printed even for an
  // empty list.
  if (a->HasParams()) out += fmt::format("Params: {}\n", bracketList(a->Params));
  if (!a->Env.empty()) out += fmt::format("Env: {}\n", bracketList(a->Env));
  out += fmt::format("Usage: {}\n\nCreated: {}\nUpdated: {}\n", shownText(a->Usage),
                     localTime(a->CreatedAt), localTime(a->UpdatedAt));
  print(cmd.Out(), out);
  return Ok();
}

// The alias described by the positional words and the flags of `alias set`.
Result<alias::Alias> aliasFromSetArgs(const cli::Command& cmd, const cli::Args& args) {
  // Expects at least two words, the name and the command, which the MinimumNArgs(2) rule of `set`
  // ensures. The order of the steps matters: the default description needs the command, and the
  // default usage needs the parameters.
  alias::Alias a;
  a.Name = args[0];
  std::string args_flag = cmd.GetString("args");
  if (!args_flag.empty()) {
    a.Command = args[1];
    // With --args the command word is taken as typed and the arguments come from the flag, so an
    // argument may contain spaces: "-H,a b" gives "-H" and "a b".
    a.Args = splitTrimmed(args_flag);
  } else {
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Joining and splitting again makes a quoted command equal to separate words: both "xh GET x"
    // and xh GET x give the command xh with the arguments GET and x. Spaces inside an argument are
    // lost on this path.
    auto words = alias::SplitFields(strings::Join(rest, " "));
    // Reached when the command consists only of blanks, which still satisfies the argument count.
    if (words.empty()) return Fail("command cannot be empty");
    a.Command = words[0];
    a.Args.assign(words.begin() + 1, words.end());
  }
  std::string params_flag = cmd.GetString("params");
  if (!params_flag.empty()) a.Params = splitTrimmed(params_flag);
  a.Description = cmd.GetString("description");
  if (a.Description.empty()) a.Description = fmt::format("Alias for {}", a.Command);
  a.Usage = cmd.GetString("usage");
  // For the name api-get with parameters url and token this gives "api-get <url> <token>".
  if (a.Usage.empty()) a.Usage = a.Name + paramSuffix(a.Params);
  a.ShortName = cmd.GetString("short");
  // An empty --short is treated like a missing one, so the name is generated from the alias in
  // both cases.
  if (a.ShortName.empty()) a.ShortName = a.GenerateShortName();
  a.Env = cmd.GetStringSlice("env");
  return a;
}

Status runAliasSet(cli::Command& cmd, const cli::Args& args) {
  // The alias is built before the store is opened, so a mistake in the words is reported without
  // reading any alias data.
  auto a = aliasFromSetArgs(cmd, args);
  if (!a) return Fail(a.error());
  auto store = getAliasManager();
  if (!store) return Fail(store.error());
  auto guard = ShortNameGuard::ForInstalledPlugins(cmd.Err());
  if (auto st = store->Set(*a); !st) {
    Error err = Error::Wrapped(st.error(), "failed to set alias");
    // Only a clash of short names can be solved with --short, so other failures go out without the
    // hint.
    if (Is(err, alias::kShortNameTaken)) err = err.WithHint("choose another one with --short");
    return Fail(std::move(err));
  }
  // Built from the parameters and not from the usage text, so the two commands shown below list
  // the placeholders even when --usage says something else.
  const std::string suffix = shownText(paramSuffix(a->Params));
  const std::string name = shownText(a->Name);
  const std::string short_name = shownText(a->ShortName);
  print(cmd.Out(),
        fmt::format(
            "✓ Alias '{}' created successfully\n  Short name: {}\n\nRun with:\n  torvane -a {}{}\n"
            "  torvane alias run {}{}\n",
            name, short_name, short_name, suffix, name, suffix));
  // Warnings come only after the alias is stored, and on the error stream; they do not change the
  // result of the command.
  guard.WarnIfNoPlugin(*a, cmd.Err());
  guard.WarnAbout(*a, *store, cmd.Err());
  return Ok();
}

Status runAliasDelete(cli::Command& cmd, const cli::Args& args) {
  auto store = getAliasManager();
  if (!store) return Fail(store.error());
  if (auto st = store->Delete(args[0]); !st) return Wrap(st.error(), "failed to delete alias");
  print(cmd.Out(), fmt::format("✓ Alias '{}' deleted successfully\n", shownText(args[0])));
  return Ok();
}

// Goes from the stored alias to a finished word list, and from there either prints it or runs it.
// Execute only prepares the command and its arguments; the plugin is started later, by
// executePluginCommand.
Status runAliasRun(cli::Command& cmd, const cli::Args& args) {
  auto store = getAliasManager();
  if (!store) return Fail(store.error());
  auto a = store->Get(args[0]);
  if (!a) return Wrap(a.error(), "failed to get alias");
  // The words after the name are the parameter values, in order. There may be none, as the
  // registered rule asks for the name only.
  std::vector<std::string> values(args.begin() + 1, args.end());
  // Read again because getAliasManager moved its own copy into the store.
  auto allowed = allowedAliasCommands();
  if (!allowed) return Fail(allowed.error());
  auto invocation = alias::NewExecutor(alias::NewValidator(std::move(*allowed)))
                        .Execute(*a, values, askParamOnTerminal(cmd.Err()));
  if (!invocation) return Wrap(invocation.error(), "failed to execute alias");
  // The dry run shows the words only: a secret's value never reaches them.
  if (cmd.GetBool("dry-run")) {
    // Quoted for a POSIX shell: pasted into `sh -c`, the line gives the tool the same words.
    std::string line = cli::ShellQuote(invocation->command);
    // Each argument is quoted by itself, so one that contains a space stays one word when the line
    // is pasted.
    for (const auto& arg : invocation->args) line += " " + cli::ShellQuote(arg);
    print(cmd.Out(), line + "\n");
    return Ok();
  }
  // From here on the run is real. The plugins directory and the secrets are looked up only now, so
  // a dry run works without either.
  auto dir = plugins::GetPluginsDir();
  if (!dir) return Wrap(dir.error(), "failed to get plugins directory");
  auto env = aliasSecretEnvironment(cmd, *a);
  if (!env) return Fail(env.error());
  auto plugins = plugins::NewPluginManager(*dir);
  auto status = executePluginCommand(plugins, invocation->command, invocation->command,
                                     invocation->args, *env);
  // Wiped before the status is checked, so the secret values are cleared after a failed start as
  // well as after a normal run.
  for (auto& e : *env) platform::Wipe(e);
  if (!status) {
    return WrapF(status.error(), "failed to execute plugin '{}': {}", invocation->command,
                 status.error().Message());
  }
  // The plugin's own exit status is handed on as the status of this command. It is not turned into
  // an error, so no message of ours is added to what the plugin printed.
  cmd.SetExitStatus(*status);
  return Ok();
}

Status runAliasExport(cli::Command& cmd, const cli::Args& args) {
  auto store = getAliasManager();
  if (!store) return Fail(store.error());
  // The count is printed only after the export succeeded; it is the number of aliases in the
  // store.
  if (auto st = store->ExportToFile(args[0]); !st) {
    return Wrap(st.error(), "failed to export aliases");
  }
  print(cmd.Out(),
        fmt::format("✓ Exported {} aliases to {}\n", store->Count(), shownText(args[0])));
  return Ok();
}

Status runAliasImport(cli::Command& cmd, const cli::Args& args) {
  auto store = getAliasManager();
  if (!store) return Fail(store.error());
  // Every alias the file adds or replaces is shown with the command it runs: an imported file
  // may replace the user's own aliases and take short names that other commands answer to.
  auto guard = ShortNameGuard::ForInstalledPlugins(cmd.Err());
  // The callback reports the aliases while the import goes on, so their lines come before the
  // total below.
  auto count =
      store->ImportFromFile(args[0], reportStoredAliases(*store, guard, cmd.Out(), cmd.Err()));
  if (!count) return Wrap(count.error(), "failed to import aliases");
  print(cmd.Out(), fmt::format("✓ Imported {} aliases from {}\n", *count, shownText(args[0])));
  return Ok();
}

// Lines that start with a space are examples, which the man page keeps as typed; lines at the
// margin are filled as prose. The placeholders are written \\${url} so that the help shows
// \${url}: inside double quotes the user's shell then leaves ${url} for the alias instead of
// expanding it.
constexpr char kAliasLong[] =
    "Manage aliases: shortcuts for complex plugin commands with predefined arguments and\n"
    "parameter substitution.\n\n"
    "Examples:\n"
    "  # List all aliases\n"
    "  torvane alias list\n\n"
    "  # Create a simple alias\n"
    "  torvane alias set jq-pretty \"jq -C .\"\n\n"
    "  # Create an alias with parameters\n"
    "  torvane alias set api-get \"xh GET \\${url} Authorization:\\${token}\" --params "
    "url,token\n\n"
    "  # Run aliases\n"
    "  torvane alias run jq-pretty < data.json\n"
    "  torvane alias run api-get https://api.example.com/items Bearer-token\n\n"
    "  # Show and delete an alias\n"
    "  torvane alias get jq-pretty\n"
    "  torvane alias delete jq-pretty";

// The prose names the placeholder as ${param}, the form that is stored; the example adds the
// backslash that a double-quoted shell word needs.
constexpr char kSetLong[] =
    "Create a new alias or update an existing one.\n\nThe command should be a valid TORVANE "
    "plugin command.\nUse ${param} syntax for parameter placeholders.\n\nExamples:\n"
    "  # Simple alias without parameters\n  torvane alias set jq-pretty \"jq -C .\"\n  \n"
    "  # Alias with parameters\n"
    "  torvane alias set api-test \"xh GET \\${url}\" --params url --usage \"api-test <url>\"";

constexpr char kRunLong[] =
    "Execute an alias with optional parameter values.\n\nIf the alias has parameters, provide "
    "them in the same order they are defined.\n\nExamples:\n"
    "  # Pretty print a JSON file read from standard input\n"
    "  torvane alias run jq-pretty < data.json\n\n"
    "  # Call an API with a web address and a token\n"
    "  torvane alias run api-get https://api.example.com/items Bearer-token";

}  // namespace

std::unique_ptr<cli::Command> NewAliasCommand() {
  auto c = std::make_unique<cli::Command>("alias");
  c->short_text = "Manage command aliases";
  c->long_text = kAliasLong;
  // Add returns a reference to the command now owned by the group, which is how flags and
  // completers are attached after the move.
  auto& list = c->Add(newSubcommand("list", "List all aliases",
                                    "Display all configured aliases with their descriptions.",
                                    cli::AnyArgs(), runAliasList));
  // The shape must match what the handler prints: an array here, a single object for `get`.
  addJsonFlag(list, JsonShape::Array, kAliasFields);
  auto& get = c->Add(newSubcommand("get <name>", "Show alias definition",
                                   "Display detailed information about a specific alias.",
                                   cli::ExactArgs(1), runAliasGet));
  addJsonFlag(get, JsonShape::Object, kAliasFields);
  get.complete_args = completeAliasNames;
  // aliasFromSetArgs reads args[0] and args[1] without checking, so the minimum of two must stay.
  auto& set = c->Add(newSubcommand("set <name> <command>", "Create or update an alias", kSetLong,
                                   cli::MinimumNArgs(2), runAliasSet));
  // The names given here are the ones aliasFromSetArgs reads back with GetString and
  // GetStringSlice; rename them in both places. The empty defaults matter too, since an empty
  // value makes that function derive its own text.
  set.Flags().String("description", "d", "", "Alias description");
  set.Flags().String("short", "s", "",
                     "Short name for quick execution (e.g., 'jqp' for 'jq-pretty')");
  set.Flags().String("args", "a", "", "Command arguments (comma-separated, preserves spaces)");
  set.Flags().String("params", "p", "", "Parameter names (comma-separated)");
  set.Flags().String("usage", "u", "", "Usage string");
  set.Flags().StringSlice("env", "e", {},
                          "VAR=secret:NAME[.FIELD]: the child's VAR holds that secret's field");
  auto& del = c->Add(newSubcommand("delete <name>", "Delete an alias",
                                   "Remove an alias from the configuration.", cli::ExactArgs(1),
                                   runAliasDelete));
  del.aliases = {"rm", "remove"};
  del.complete_args = completeAliasNames;
  // Flag parsing stays on for `run`, so a parameter value that starts with "-" is read as a flag
  // unless "--" stands before it, as in "run name -- -x".
  auto& run = c->Add(newSubcommand("run <name> [args...]", "Execute an alias", kRunLong,
                                   cli::MinimumNArgs(1), runAliasRun));
  run.Flags().Bool("dry-run", "", false,
                   "print the words that would run, quoted for a POSIX shell, and run nothing");
  run.complete_args = completeAliasNames;
  c->Add(newSubcommand("export <file>", "Export aliases to file",
                       "Export all aliases to a .trove file for backup or sharing.",
                       cli::ExactArgs(1), runAliasExport));
  c->Add(newSubcommand("import <file>", "Import aliases from file",
                       "Import aliases from a .trove file.", cli::ExactArgs(1), runAliasImport));
  c->Add(NewAliasTemplateCommand());
  c->Add(NewAliasAllowCommand());
  c->Add(NewAliasDisallowCommand());
  return c;
}

}  // namespace torvane::cmd
