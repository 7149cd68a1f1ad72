// A small command tree shaped like the program's, with captured output streams.
#pragma once

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "support/capture.hpp"

namespace torvane::cli::testing {

using Capture = torvane::testing::Capture;

// What the handlers saw.
struct Calls {
  std::vector<std::string> names;  // command paths of the handlers that ran
  Args args;                       // positional words of the last run
};

// torvane
//   alias (group)         get <name> (exact 1, --type/-t string, --all/-a bool, --tags strings,
//                                     --count/-n int), delete (aliases rm, remove)
//   secret (group)        tag <name> <tags...> (at least 2)
//   plugin [..]           (flag parsing disabled, flags hidden in use line), with `scan`
//   version
// and a persistent --verbose/-V bool on the root.
struct Tree {
  std::unique_ptr<Command> root;
  Calls calls;
  Capture out;
  Capture err;

  Tree();
  Status Execute(const Args& args) { return root->Execute(args); }
  Command& Find(const std::string& path);  // "alias get"
};

namespace detail {

inline RunFunc recorder(Calls& calls) {
  return [&calls](const Command& cmd, const Args& args) -> Status {
    calls.names.push_back(cmd.CommandPath());
    calls.args = args;
    return Ok();
  };
}

}  // namespace detail

inline Tree::Tree() : root(std::make_unique<Command>("torvane")) {
  root->short_text = "Secure plugin manager";
  root->version = "1.3.0";
  root->run = detail::recorder(calls);
  root->PersistentFlags().Bool("verbose", "V", false, "verbose output");
  root->SetOut(out.file());
  root->SetErr(err.file());

  auto& alias = root->Add(std::make_unique<Command>("alias"));
  alias.short_text = "Manage command aliases";
  auto& get = alias.Add(std::make_unique<Command>("get <name>"));
  get.short_text = "Show alias definition";
  get.args = ExactArgs(1);
  get.run = detail::recorder(calls);
  get.Flags().String("type", "t", "", "secret `kind`");
  get.Flags().Bool("all", "a", false, "show all");
  get.Flags().StringSlice("tags", "", {}, "tags to match");
  get.Flags().Int("count", "n", 0, "how many");
  auto& del = alias.Add(std::make_unique<Command>("delete <name>"));
  del.short_text = "Delete an alias";
  del.aliases = {"rm", "remove"};
  del.args = ExactArgs(1);
  del.run = detail::recorder(calls);

  auto& secret = root->Add(std::make_unique<Command>("secret"));
  secret.short_text = "Manage encrypted secrets";
  auto& tag = secret.Add(std::make_unique<Command>("tag <name> <tags...>"));
  tag.short_text = "Add or update tags for a secret";
  tag.args = MinimumNArgs(2);
  tag.run = detail::recorder(calls);

  auto& plugin = root->Add(std::make_unique<Command>("plugin [plugin-name] [args...]"));
  plugin.short_text = "Manage TORVANE plugins";
  plugin.disable_flag_parsing = true;
  plugin.disable_flags_in_use_line = true;
  plugin.run = detail::recorder(calls);
  auto& scan = plugin.Add(std::make_unique<Command>("scan"));
  scan.short_text = "Scan plugins directory";
  scan.run = detail::recorder(calls);

  auto& version = root->Add(std::make_unique<Command>("version"));
  version.short_text = "Show version information";
  version.run = detail::recorder(calls);
}

inline Command& Tree::Find(const std::string& path) {
  Command* cmd = root.get();
  std::istringstream words(path);
  std::string word;
  while (words >> word) cmd = cmd->FindChild(word);
  return *cmd;
}

}  // namespace torvane::cli::testing
