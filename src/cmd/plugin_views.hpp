// Views of the installed plugins: the scan and static tables, the interactive table and the
// plugin browser, and the handlers of `plugin`, `plugin scan` and `plugin list`.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "core/error.hpp"
#include "plugins/cache.hpp"
#include "plugins/manager.hpp"
#include "ui/tui/list.hpp"
#include "ui/tui/msg.hpp"
#include "ui/tui/table.hpp"

namespace torvane::cmd {

// `text` cut to `max` bytes: its first max-3 bytes and "..." when longer.
std::string cutText(const std::string& text, size_t max);

// The printed tables as text (one line end after every line); render* print them. With a
// `width` (a terminal's columns) the table fits it; 0 keeps every column whole.
std::string pluginScanTable(const std::vector<plugins::PluginInfo>& plugins, int width = 0);
std::string staticPluginTable(const std::vector<plugins::PluginInfo>& plugins, int width = 0);
void renderPluginScanTable(std::FILE* out, const std::vector<plugins::PluginInfo>& plugins);
void renderStaticPluginTable(std::FILE* out, const std::vector<plugins::PluginInfo>& plugins);

// The interactive table of `plugin list`.
struct PluginTableModel {
  ui::tui::Table table;
  int plugin_count = 0;

  ui::tui::Cmd Init() const { return nullptr; }
  ui::tui::Next<PluginTableModel> Update(const ui::tui::Msg& msg) const;
  std::string View() const;
};
PluginTableModel newPluginTableModel(const std::vector<plugins::PluginInfo>& plugins);

// One entry of the plugin browser. The fields hold the manifest's texts as they are (the
// name selects the package to run); what the list shows and filters on is made safe for the
// terminal.
struct PluginItem : ui::tui::ListItem {
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::vector<plugins::Command> commands;

  std::string Title() const override;
  std::string Description() const override;
  std::string FilterValue() const override { return Title(); }
};

struct PluginBrowserModel {
  ui::tui::List list;
  plugins::PluginManager* plugin_mgr = nullptr;
  std::shared_ptr<const PluginItem> selected;
  bool quitting = false;

  ui::tui::Cmd Init() const { return nullptr; }
  ui::tui::Next<PluginBrowserModel> Update(const ui::tui::Msg& msg) const;
  std::string View() const;
};
ui::tui::ItemDelegate newPluginDelegate();
// The browser's model before the runtime sizes it.
PluginBrowserModel newPluginBrowserModel(plugins::PluginManager& manager,
                                         const std::vector<plugins::PluginInfo>& plugins);

// The notice shown by `plugin` and `plugin list` when the scan found nothing.
void printNoPluginsInstalled(std::FILE* out);

struct InstalledPlugins {
  plugins::PluginManager manager;
  std::vector<plugins::PluginInfo> list;
};
// The plugin manager and the scanned plugins; scan warnings go to the command's error stream.
// With none installed it prints the notice and gives nullopt.
Result<std::optional<InstalledPlugins>> loadInstalledPlugins(cli::Command& cmd);

// What the `--json` flag of `plugin scan` and `plugin list` prints.
inline constexpr std::string_view kPluginFields =
    "name, version, author, description, core, installed, commands";
inline constexpr std::string_view kPluginNote =
    "each command has name, description, usage, aliases";

Status runPluginScan(cli::Command& cmd, const cli::Args& args);
Status runPluginList(cli::Command& cmd, const cli::Args& args);
Status runPluginInteractive(cli::Command& cmd, const cli::Args& args);
// Both return the exit status of the plugin they ran (0 when none ran).
Result<int> executePluginDirectWithArgs(plugins::PluginManager& manager, const std::string& name,
                                        const std::vector<std::string>& args,
                                        const std::vector<plugins::PluginInfo>& plugins);
Result<int> showInteractiveBrowser(std::FILE* out, plugins::PluginManager& manager,
                                   const std::vector<plugins::PluginInfo>& plugins);

}  // namespace torvane::cmd
