#include "cmd/root.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "cmd/command_table.hpp"
#include "cmd/completers.hpp"
#include "cmd/manual.hpp"
#include "cmd/output.hpp"
#include "cmd/welcome.hpp"
#include "platform/dir_lock.hpp"
#include "platform/std_stream.hpp"
#include "platform/terminal.hpp"
#include "ui/sanitize.hpp"
#include "version/version.hpp"

namespace torvane::cmd {

namespace {

std::string g_invocation_name;

// A word that names a command of the tree, which is never an alias short name's.
bool isBuiltinCommand(std::string_view word) { return FindCommandRow(word) != nullptr; }

// The root without its command groups.
std::unique_ptr<cli::Command> newBareRoot() {
  auto root = std::make_unique<cli::Command>("torvane");
  root->short_text = "🦫 TORVANE - Secure plugin manager for developers";
  root->version = std::string(version::kVersion);
  // Rendered only when help is shown: the banner is most of a bare start-up's work.
  root->long_text_func = [](const cli::Command& self) {
    return rootLongText(platform::IsTerminalStream(self.Out())) + environmentHelp();
  };
  root->run = [](const cli::Command& cmd, const cli::Args&) -> Status {
    showWelcome(cmd.Out());
    return Ok();
  };
  return root;
}

// The advice an error carries, on a line of its own after the message.
void printHint(std::FILE* err, const Error& error) {
  if (error.Hint().empty()) return;
  std::fprintf(err, "Hint: %s\n", ui::SanitizeForTerminal(error.Hint(), ui::Layout::Keep).c_str());
}

}  // namespace

const std::string& InvocationName() { return g_invocation_name; }

bool shouldCheckAlias(std::string_view word) { return !isBuiltinCommand(word); }

bool IsBuiltinCommandWord(std::string_view word) { return isBuiltinCommand(word); }

std::vector<std::string> BuiltinCommandWords() {
  std::vector<std::string> words;
  for (const auto& row : CommandTable()) words.emplace_back(row.word);
  return words;
}

bool shouldLoadPlugins(int argc, char** argv) {
  if (argc < 2) return false;
  // The root's own flags print and end the run.
  static constexpr std::array<std::string_view, 4> kRootFlags = {"--version", "-v", "--help", "-h"};
  std::string_view first = argv[1];
  if (std::find(kRootFlags.begin(), kRootFlags.end(), first) != kRootFlags.end()) return false;
  const CommandRow* row = FindCommandRow(first);
  return row == nullptr || row->scans_plugins;
}

std::unique_ptr<cli::Command> NewRootCommand() {
  auto root = newBareRoot();
  for (const auto& row : CommandTable()) {
    if (row.make != nullptr) root->Add(row.make());
  }
  // `torvane <short name>` runs an alias: its short names complete beside the commands.
  root->complete_args = completeAliasShortNames;
  return root;
}

namespace {

// The run's status once its output is known to have arrived: a lost write fails the run, as
// its reader got less than it asked for; a reader that went away ends it quietly, as it does
// for other tools.
int finish(int status, std::FILE* out, std::FILE* err) {
  (void)platform::FlushStream(out);
  // A run that failed already has said why.
  auto failed = platform::StreamFailed(out);
  if (failed && status == 0) {
    if (!failed->closed_pipe) {
      (void)platform::WriteStream(err, fmt::format("failed to write output: {}\n", failed->reason));
    }
    status = 1;
  }
  if (platform::LocksWereUnavailable()) {
    printWarningTo(err,
                   "this file system cannot lock files: runs at the same time were not kept "
                   "from overlapping");
  }
  return status;
}

int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace

int Execute(int argc, char** argv, std::FILE* out, std::FILE* err) {
  return finish(run(argc, argv, out, err), out, err);
}

namespace {

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
  g_invocation_name = argc > 0 ? argv[0] : "torvane";

  // Explicit alias: the command tree is not consulted at all.
  if (argc >= 3 && (std::string_view(argv[1]) == "-a" || std::string_view(argv[1]) == "--alias")) {
    std::vector<std::string> rest(argv + 3, argv + argc);
    auto status = executeAliasQuickly(argv[2], rest);
    if (!status) {
      std::fprintf(err, "Error executing alias: %s\n",
                   ui::SanitizeForTerminal(status.error().Message(), ui::Layout::Keep).c_str());
      printHint(err, status.error());
      return 1;
    }
    return *status;
  }

  // Implicit alias: a failure here only means "not an alias", and dispatch goes on; except
  // for an alias whose plugin is missing, which "unknown command" would misreport unless an
  // installed plugin offers the word itself (then that command runs).
  std::unique_ptr<cli::Command> root;
  if (argc >= 2 && argv[1][0] != '-' && shouldCheckAlias(argv[1])) {
    std::vector<std::string> rest(argv + 2, argv + argc);
    auto status = executeAliasQuickly(argv[1], rest);
    if (status) return *status;
    if (Is(status.error(), kAliasPluginMissing)) {
      root = newBareRoot();
      if (!addPluginCommandNamed(*root, scanPluginCommands(argv[1], err), argv[1])) {
        std::fprintf(err, "Error: %s\n",
                     ui::SanitizeForTerminal(status.error().Message(), ui::Layout::Keep).c_str());
        printHint(err, status.error());
        return 1;
      }
    }
  }

  // The two bare starts need no command tree, whose building and teardown would be most of
  // their work: the welcome screen, and the version line the root's flag prints.
  if (argc == 1) {
    showWelcome(out);
    return 0;
  }
  if (argc == 2 &&
      (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-v")) {
    print(out, fmt::format("torvane version {}\n", version::kVersion));
    return 0;
  }

  // A root made by the alias path already holds the plugin command to run.
  if (!root && shouldLoadPlugins(argc, argv)) {
    ScannedPlugins scanned = scanPluginCommands(argv[1], err);
    // A plugin command is found and run the same way under a root holding only itself, and the
    // tree of built-in commands is then not worth building.
    if (argv[1][0] != '-' && !isBuiltinCommand(argv[1])) {
      root = newBareRoot();
      if (!addPluginCommandNamed(*root, scanned, argv[1])) root.reset();
    }
    if (!root) {
      root = NewRootCommand();
      addPluginCommands(*root, scanned);
    }
  } else if (!root) {
    root = NewRootCommand();
    // `help <plugin command>` shows that command's help from its manifest.
    if (argc >= 3 && std::string_view(argv[1]) == "help" && !isBuiltinCommand(argv[2])) {
      (void)addPluginCommandNamed(*root, scanPluginCommands(argv[2], err), argv[2]);
    }
  }

  root->SetOut(out);
  root->SetErr(err);
  std::vector<std::string> args(argv + 1, argv + argc);
  // The parser has reported a failure already, once, with its hint or the usage it calls for.
  if (auto st = root->Execute(args); !st) return 1;
  return root->ExitStatus();
}

}  // namespace

}  // namespace torvane::cmd
