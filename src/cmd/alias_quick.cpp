// The quick alias runner behind `torvane -a <short>` and `torvane <short>`.
#include "alias/executor.hpp"
#include "alias/manager.hpp"
#include "cmd/alias_template.hpp"
#include "cmd/commands.hpp"
#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "platform/fs.hpp"
#include "platform/secret_memory.hpp"
#include "plugins/manager.hpp"

namespace torvane::cmd {

const ErrorKind kAliasPluginMissing{"no installed plugin offers the alias's command"};

Result<int> executeAliasQuickly(const std::string& short_name,
                                const std::vector<std::string>& args) {
  auto home = platform::HomeDir();
  if (!home) return Wrap(home.error(), "failed to get home directory");
  auto allowed = allowedAliasCommands();
  if (!allowed) return Fail(allowed.error());
  auto store = alias::NewManager(data_dir::ScriptsDir(*home), *allowed);
  if (!store) return Wrap(store.error(), "failed to initialize alias manager");
  auto found = store->GetByShortName(short_name);
  if (!found) {
    return WrapF(found.error(), "alias '{}' not found: {}", short_name, found.error().Message());
  }
  auto invocation = alias::NewExecutor(alias::NewValidator(std::move(*allowed)))
                        .Execute(*found, args, askParamOnTerminal(stderr));
  if (!invocation) return Wrap(invocation.error(), "failed to prepare alias execution");
  // Only the named package is read: running an alias never scans the plugins directory.
  const std::string dir = data_dir::PluginsDir(*home);
  const std::string& command = invocation->command;
  if (!platform::PathExists(
          platform::JoinPath(dir, command + std::string(data_dir::kPackageExtension)))) {
    return WrapF(kAliasPluginMissing,
                 "alias '{}' runs the plugin command '{}', but no installed plugin offers it "
                 "(no {}{} in {})",
                 short_name, command, command, data_dir::kPackageExtension, dir);
  }
  cli::Command unlock("alias");  // no flags: the session's key, else the usual password sources
  auto env = aliasSecretEnvironment(unlock, *found);
  if (!env) return Fail(env.error());
  auto plugins = plugins::NewPluginManager(dir);
  auto status = executePluginCommand(plugins, invocation->command, invocation->command,
                                     invocation->args, *env);
  for (auto& e : *env) platform::Wipe(e);
  return status;
}

}  // namespace torvane::cmd
