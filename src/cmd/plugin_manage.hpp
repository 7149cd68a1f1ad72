// The plugin lifecycle commands: install (from a file, an address or the index), remove, info.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "core/error.hpp"
#include "plugins/installer.hpp"

namespace torvane::cmd {

// Packages hold every platform's executable; a gigabyte is far beyond any real one.
inline constexpr size_t kMaxPackageBytes = size_t{1} << 30;
// The package at `url` (https, or http to a loopback host), whole; refused as soon as it is
// known to be longer than `max_bytes`. With a `progress` stream a bar on it follows the
// download.
Result<std::string> downloadPackage(std::string_view url, std::FILE* progress,
                                    size_t max_bytes = kMaxPackageBytes);
// The command's error stream when it is the terminal, else nullptr: no bar when piped.
std::FILE* progressStream(cli::Command& cmd);
// What an install from this command is held to: the built-in words and the installed plugins.
Result<plugins::InstallOptions> installOptions(cli::Command& cmd, bool force);
// Checks the package and places it in the plugins directory.
Result<plugins::InstallResult> installFromBytes(std::string_view bytes,
                                                const plugins::InstallOptions& options);
// "✓ Installed|Upgraded|Downgraded|Reinstalled ...", the author and the commands.
void printInstalled(std::FILE* out, const plugins::InstallResult& r);
// What `plugin info` shows for a verified package found at `path`.
std::string pluginInfoText(const plugins::CheckedPackage& checked, const std::string& path);

// The flag of the index commands that downloads the index again instead of using the cached one.
inline constexpr std::string_view kRefreshFlag = "refresh";

// Installs the plugin the signed index lists under `name` (plugin_index.cpp).
Status installFromIndex(cli::Command& cmd, const std::string& name, bool force);

Status runPluginInstall(cli::Command& cmd, const cli::Args& args);
// What the `--json` flag of `plugin search` and `plugin outdated` prints.
inline constexpr std::string_view kIndexFields =
    "name, version, author, description, url, sha256, size, commands, installed";
inline constexpr std::string_view kOutdatedFields = "name, installed, available";

Status runPluginSearch(cli::Command& cmd, const cli::Args& args);
Status runPluginOutdated(cli::Command& cmd, const cli::Args& args);
Status runPluginUpgrade(cli::Command& cmd, const cli::Args& args);
Status runPluginRemove(cli::Command& cmd, const cli::Args& args);
Status runPluginInfo(cli::Command& cmd, const cli::Args& args);

}  // namespace torvane::cmd
