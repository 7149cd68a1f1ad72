// Running a plugin: a verified copy of its executable in the executable cache, then the child.
#include <fmt/core.h>

#include <string>

#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "cmd/root.hpp"
#include "core/data_dir.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/secret_memory.hpp"
#include "plugins/executable_cache.hpp"
#include "plugins/manager.hpp"
#include "secrets/init.hpp"

namespace torvane::cmd {

Result<int> executePluginCommand(plugins::PluginManager& manager, const std::string& plugin_name,
                                 const std::string& command_name,
                                 const std::vector<std::string>& args,
                                 const std::vector<std::string>& added_env) {
  auto home = platform::HomeDir();
  std::string cache_dir = data_dir::BinariesDir(home ? *home : std::string());
  (void)platform::MkdirAll(cache_dir, platform::Protection::Shared);
  plugins::ExecutableCache cache(cache_dir, InvocationName());

  auto expected = manager.GetPluginPayloadHash(plugin_name);
  if (!expected) return Wrap(expected.error(), "failed to get plugin hash");
  // Read and verified once: the manager keeps the package from the hash lookup.
  auto binary = manager.ExtractPluginBinary(plugin_name);
  auto exe = cache.Prepare(plugin_name, *expected, binary);
  if (!exe) return Fail(exe.error());
  // The executable is on disk now; its package need not stay in memory while the child runs.
  binary = Fail("released");
  manager.ReleaseVerified();

  // The master password unlocks every secret; no plugin needs it, so none is handed it.
  // One executable may serve several commands: it learns which word started it.
  std::vector<std::string> env = added_env;
  env.push_back(fmt::format("{}={}", kPluginCommandEnv, command_name));
  env.push_back(fmt::format("{}={}", kPluginNameEnv, plugin_name));
  auto status =
      platform::RunExecutable(exe->fd, exe->path, args, {secrets::kMasterPasswordEnv}, env);
  for (auto& e : env) platform::Wipe(e);
  if (!status) return Wrap(status.error(), "plugin execution failed");
  return *status;
}

Result<plugins::PluginManager> initializePluginManager(std::FILE* warnings) {
  auto dir = plugins::GetPluginsDir();
  if (!dir) return Fail(dir.error());
  auto manager = plugins::NewPluginManager(*dir);
  manager.SetWarningSink(warningsTo(warnings));
  manager.SetBuiltinWords(BuiltinCommandWords());
  return manager;
}

std::function<void(const std::string& message)> warningsTo(std::FILE* err) {
  return [err](const std::string& message) { printWarningTo(err, message); };
}

}  // namespace torvane::cmd
