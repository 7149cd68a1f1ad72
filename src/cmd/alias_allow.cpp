// `alias allow` and `alias disallow`: the commands the user lets aliases run beyond the
// built-in list, kept in the settings file.
#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alias/validator.hpp"
#include "cmd/alias_template.hpp"
#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "config/config.hpp"
#include "core/error_format.hpp"
#include "core/strings.hpp"

namespace torvane::cmd {

Result<std::vector<std::string>> allowedAliasCommands() {
  auto cfg = config::Load();
  if (!cfg) return Wrap(cfg.error(), "failed to load config");
  return std::move(cfg->Aliases.AllowedCommands);
}

namespace {

std::string listText(const std::vector<std::string>& extra) {
  std::string text = "Built in: ";
  std::vector<std::string> builtin;
  for (auto name : alias::Validator::BuiltInCommands()) builtin.emplace_back(name);
  text += strings::Join(builtin, ", ") + "\n";
  text += "Allowed by you: " + (extra.empty() ? std::string("none") : strings::Join(extra, ", "));
  return text + "\n";
}

Status runAliasAllow(cli::Command& cmd, const cli::Args& args) {
  auto cfg = config::Load();
  if (!cfg) return Wrap(cfg.error(), "failed to load config");
  auto& allowed = cfg->Aliases.AllowedCommands;
  if (cmd.GetBool("list")) {
    if (!args.empty()) return Fail(cli::UsageMistake("--list takes no command names"));
    print(cmd.Out(), listText(allowed));
    return Ok();
  }
  if (args.empty()) return Fail(cli::UsageMistake("name at least one command, or give --list"));
  // Every name is checked before the file is written: all or none.
  for (const auto& name : args) {
    if (auto st = alias::ValidateAllowedCommandName(name); !st) return st;
  }
  std::vector<std::string> added;
  for (const auto& name : args) {
    bool builtin = alias::NewValidator().IsCommandAllowed(name);
    if (builtin || std::find(allowed.begin(), allowed.end(), name) != allowed.end()) continue;
    if (std::find(added.begin(), added.end(), name) != added.end()) continue;
    added.push_back(name);
  }
  if (!added.empty()) {
    allowed.insert(allowed.end(), added.begin(), added.end());
    if (auto st = cfg->Save(); !st) return Wrap(st.error(), "failed to save config");
  }
  for (const auto& name : args) {
    bool is_new = std::find(added.begin(), added.end(), name) != added.end();
    print(cmd.Out(), is_new ? fmt::format("✓ Aliases may run '{}'\n", name)
                            : fmt::format("'{}' was allowed already\n", name));
  }
  return Ok();
}

Status runAliasDisallow(cli::Command& cmd, const cli::Args& args) {
  auto cfg = config::Load();
  if (!cfg) return Wrap(cfg.error(), "failed to load config");
  auto& allowed = cfg->Aliases.AllowedCommands;
  for (const auto& name : args) {
    if (alias::NewValidator().IsCommandAllowed(name)) {
      return Failf("'{}' is built in and cannot be disallowed", name);
    }
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      return Failf("'{}' is not in your allowed commands", name);
    }
  }
  // The alias file is checked whole when it is read: an alias left for a command taken off
  // the list would make every alias unreadable.
  auto store = getAliasManager();
  if (!store) return Fail(store.error());
  auto aliases = store->List();
  if (!aliases) return Fail(aliases.error());
  std::vector<std::string> users;
  for (const auto& a : *aliases) {
    if (std::find(args.begin(), args.end(), a.Command) != args.end()) users.push_back(a.Name);
  }
  if (!users.empty()) {
    return Fail(Error(fmt::format("aliases still run it: {}", strings::Join(users, ", ")))
                    .WithHint("delete them first with 'torvane alias delete NAME'"));
  }
  std::erase_if(allowed, [&](const std::string& name) {
    return std::find(args.begin(), args.end(), name) != args.end();
  });
  if (auto st = cfg->Save(); !st) return Wrap(st.error(), "failed to save config");
  for (const auto& name : args) {
    print(cmd.Out(), fmt::format("✓ Aliases may no longer run '{}'\n", name));
  }
  return Ok();
}

constexpr char kAllowLong[] =
    "Let aliases run these plugin commands too, beyond the built-in list (fzf, jq, xh, glow,\n"
    "yq, gdu, k9s, kdash, task). The list is kept in the settings file; imported and template\n"
    "aliases for any other command are still refused.\n\n"
    "Examples:\n"
    "  torvane alias allow rg fd\n"
    "  torvane alias allow --list";

}  // namespace

std::unique_ptr<cli::Command> NewAliasAllowCommand() {
  auto c = newSubcommand("allow [command...]", "Let aliases run more commands", kAllowLong,
                         cli::AnyArgs(), runAliasAllow);
  c->Flags().Bool("list", "l", false, "List the commands aliases may run");
  return c;
}

std::unique_ptr<cli::Command> NewAliasDisallowCommand() {
  return newSubcommand("disallow <command...>", "Take commands off your allowed list",
                       "Remove commands that 'alias allow' added. Aliases that run them stay "
                       "stored but no longer run.",
                       cli::MinimumNArgs(1), runAliasDisallow);
}

}  // namespace torvane::cmd
