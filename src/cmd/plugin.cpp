// The `plugin` command: runs a plugin by name, or opens the plugin browser.
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>

#include "cli/suggest.hpp"
#include "cmd/commands.hpp"
#include "cmd/completers.hpp"
#include "cmd/output.hpp"
#include "cmd/plugin_manage.hpp"
#include "cmd/plugin_views.hpp"
#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "ui/join.hpp"
#include "ui/logo.hpp"
#include "ui/sanitize.hpp"
#include "ui/tty.hpp"
#include "ui/tui/program.hpp"

namespace torvane::cmd {

namespace {

using ui::Style;

// View draws this line under the list. Update itself acts on q, esc and enter, while the arrows
// and / fall through to the list, so a key changed in either place has to be changed here as well.
constexpr std::string_view kBrowserHelp =
    "↑/↓: navigate • /: filter • enter: execute • q/esc: quit";

// Commands that can reach loadIndex register the flag through here, because loadIndex reads it by
// the same kRefreshFlag name from whichever command is running. A new index command needs this
// call too.
void addRefreshFlag(cli::Command& cmd) {
  cmd.Flags().Bool(std::string(kRefreshFlag), "", false,
                   "Download the plugin index again instead of using the copy cached for a day");
}

void addLifecycleCommands(cli::Command& plugin) {
  auto install = std::make_unique<cli::Command>("install <file|https-url|name>");
  install->short_text = "Install or upgrade a plugin package";
  install->long_text =
      "Install a plugin package from a file, an https address or, by name, from the signed\n"
      "plugin index.\n"
      "\n"
      "The whole package is verified first (signature, executable hashes, manifest); a package\n"
      "that fails any check is not placed. A command or alias word that a built-in command or\n"
      "another installed plugin offers is refused. Installing over an installed plugin upgrades\n"
      "it; installing an older version, or one signed by another trusted key, needs --force.";
  install->args = cli::ExactArgs(1);
  install->Flags().Bool("force", "f", false,
                        "Allow installing an older version, or one signed by another trusted key");
  addRefreshFlag(*install);
  install->run = runPluginInstall;
  plugin.Add(std::move(install));

  auto remove = std::make_unique<cli::Command>("remove <name>");
  remove->short_text = "Remove an installed plugin";
  remove->long_text =
      "Remove an installed plugin: its package, its cached executable and its scan entry.";
  remove->aliases = {"uninstall"};
  remove->args = cli::ExactArgs(1);
  remove->run = runPluginRemove;
  remove->complete_args = completeInstalledPlugins(false);
  plugin.Add(std::move(remove));

  auto info = std::make_unique<cli::Command>("info <name>");
  info->short_text = "Show an installed plugin's details";
  info->long_text =
      "Show an installed plugin's version, author, commands with usage and aliases, platforms\n"
      "with sizes and SHA-256, the package's SHA-256 and the trusted key that signed it.";
  info->args = cli::ExactArgs(1);
  info->run = runPluginInfo;
  info->complete_args = completeInstalledPlugins(false);
  plugin.Add(std::move(info));

  auto search = std::make_unique<cli::Command>("search [words...]");
  search->short_text = "Search the plugin index";
  search->long_text =
      "List the plugins of the signed plugin index whose name, description or author contain\n"
      "every word given (all of them when none is given).";
  search->run = runPluginSearch;
  addRefreshFlag(*search);
  addJsonFlag(*search, JsonShape::Array, kIndexFields);
  plugin.Add(std::move(search));

  auto outdated = std::make_unique<cli::Command>("outdated");
  outdated->short_text = "List installed plugins with a newer version in the index";
  outdated->args = cli::NoArgs();
  outdated->run = runPluginOutdated;
  addRefreshFlag(*outdated);
  addJsonFlag(*outdated, JsonShape::Array, kOutdatedFields);
  plugin.Add(std::move(outdated));

  auto upgrade = std::make_unique<cli::Command>("upgrade [name...]");
  upgrade->short_text = "Upgrade plugins from the index";
  upgrade->long_text =
      "Upgrade the named installed plugins, or every installed plugin the index lists, to the\n"
      "index's version when it is newer.";
  upgrade->run = runPluginUpgrade;
  upgrade->complete_args = completeInstalledPlugins(true);
  addRefreshFlag(*upgrade);
  plugin.Add(std::move(upgrade));
}

}  // namespace

std::string PluginItem::Title() const { return ui::SanitizeForTerminal(name); }
std::string PluginItem::Description() const { return ui::SanitizeForTerminal(description); }

// Each style is derived from the delegate's own default and assigned back, so only the colours and
// the bold title differ. Starting from an empty Style would drop whatever else the default sets.
ui::tui::ItemDelegate newPluginDelegate() {
  ui::tui::ItemDelegate d;
  d.styles.selected_title =
      d.styles.selected_title.Foreground("#60A5FA").BorderForeground("#3B82F6").Bold();
  d.styles.selected_desc = d.styles.selected_desc.Foreground("#93C5FD").BorderForeground("#3B82F6");
  d.styles.normal_title = d.styles.normal_title.Foreground("#E2E8F0");
  d.styles.normal_desc = d.styles.normal_desc.Foreground("#94A3B8");
  return d;
}

PluginBrowserModel newPluginBrowserModel(plugins::PluginManager& manager,
                                         const std::vector<plugins::PluginInfo>& plugins) {
  std::vector<ui::tui::ItemPtr> items;
  items.reserve(plugins.size());
  for (const auto& p : plugins) {
    auto item = std::make_shared<PluginItem>();
    item->name = p.name;
    item->version = p.version;
    item->author = p.author;
    item->description = p.description;
    if (p.commands) item->commands = *p.commands;
    items.push_back(std::move(item));
  }
  ui::tui::List list(std::move(items), newPluginDelegate(), 0, 0);
  list.title = "📦 TORVANE Plugin Browser";
  list.show_status_bar = true;
  list.filtering_enabled = true;
  list.styles.title = Style().Bold().Foreground("#55A3FF").Background("#1e1e2e").Padding(0, 1);
  list.styles.title_bar = Style().Background("#1e1e2e").Padding(0, 1);
  return PluginBrowserModel{std::move(list), &manager, nullptr, false};
}

ui::tui::Next<PluginBrowserModel> PluginBrowserModel::Update(const ui::tui::Msg& msg) const {
  PluginBrowserModel next = *this;
  if (const auto* size = ui::tui::AsWindowSize(msg)) {
    // The frame: a margin of one line above and below and two columns on each side.
    next.list.SetSize(size->width - 4, size->height - 2);
  } else if (const auto* key = ui::tui::AsKey(msg)) {
    const std::string& k = key->key;
    // While the filter is typed every printable key is text ("q" included) and esc leaves the
    // filter; the list handles both.
    bool typing = list.State() == ui::tui::FilterState::Filtering;
    if (k == "ctrl+c" || (!typing && (k == "q" || k == "esc"))) {
      next.quitting = true;
      return {std::move(next), ui::tui::Quit()};
    }
    if (k == "enter") {
      next.selected = std::dynamic_pointer_cast<const PluginItem>(list.SelectedItem());
      return {std::move(next), ui::tui::Quit()};
    }
  }
  auto [list_next, cmd] = next.list.Update(msg);
  next.list = std::move(list_next);
  return {std::move(next), std::move(cmd)};
}

// An empty view after quitting leaves no browser text in the last frame. The help style is static,
// so it is built on the first draw and reused.
std::string PluginBrowserModel::View() const {
  if (quitting) return "";
  static const Style help = Style().Foreground("#64748B").Padding(1, 2);
  return ui::JoinVertical(ui::Position::Left, {list.View(), help.Render(kBrowserHelp)});
}

// Output already buffered in out is flushed first, so that it cannot appear in the middle of the
// browser's drawing. If the browser cannot run, the static table takes its place and the result is
// still 0. A chosen plugin starts only after Run has returned, when the browser no longer reads
// keys or draws.
Result<int> showInteractiveBrowser(std::FILE* out, plugins::PluginManager& manager,
                                   const std::vector<plugins::PluginInfo>& plugins) {
  std::fflush(out);
  auto final_model = ui::tui::Run(newPluginBrowserModel(manager, plugins), {.alt_screen = true});
  if (!final_model) {
    renderStaticPluginTable(out, plugins);
    return 0;
  }
  if (final_model->selected) {
    const std::string& name = final_model->selected->name;
    // The browser offers plugins, not single commands, so the plugin's name also serves as the
    // command word and no arguments are passed.
    return executePluginCommand(manager, name, name, {});
  }
  return 0;
}

// Matches the exact plugin name only; command names and aliases are not consulted here. The name
// is passed twice, as plugin and as command word, and args go on unchanged.
Result<int> executePluginDirectWithArgs(plugins::PluginManager& manager, const std::string& name,
                                        const std::vector<std::string>& args,
                                        const std::vector<plugins::PluginInfo>& plugins) {
  for (const auto& p : plugins) {
    if (p.name == name) return executePluginCommand(manager, p.name, p.name, args);
  }
  return Failf("plugin '{}' not found", name);
}

namespace {

// A name that is no installed plugin is often a mistyped subcommand or plugin: the close ones
// become the hint.
Error withCloseNames(Error err, const cli::Command& cmd, const cli::Args& args,
                     const std::vector<plugins::PluginInfo>& plugins) {
  if (args.empty()) return err;
  const std::string& typed = args[0];
  if (std::any_of(plugins.begin(), plugins.end(),
                  [&](const plugins::PluginInfo& p) { return p.name == typed; })) {
    return err;
  }
  std::vector<std::string> close = cli::SuggestionsFor(cmd, typed);
  for (const auto& p : plugins) {
    if (cli::Levenshtein(p.name, typed) <= 2) close.push_back(p.name);
  }
  if (close.empty()) return err;
  for (auto& name : close) name = "'torvane plugin " + shownText(name) + "'";
  return err.WithHint("did you mean " + strings::Join(close, " or ") + "?");
}

}  // namespace

Status runPluginInteractive(cli::Command& cmd, const cli::Args& args) {
  if (!args.empty()) {
    const std::string& first = args[0];
    cli::Args rest(args.begin() + 1, args.end());
    if (first == "help" || first == "--help" || first == "-h") {
      std::string help = cmd.HelpString();
      print(cmd.Out(), help);
      return Ok();
    }
    if (first == "list") return runPluginList(cmd, rest);
    if (first == "scan") return runPluginScan(cmd, rest);
  }
  auto installed = loadInstalledPlugins(cmd);
  if (!installed) return std::unexpected(installed.error());
  auto& found = *installed;
  if (!found) return Ok();
  plugins::PluginManager* manager = &found->manager;
  const std::vector<plugins::PluginInfo>* plugins = &found->list;
  Result<int> status = 0;
  if (!args.empty()) {
    status = executePluginDirectWithArgs(*manager, args[0], cli::Args(args.begin() + 1, args.end()),
                                         *plugins);
  } else if (ui::IsInteractive()) {
    status = showInteractiveBrowser(cmd.Out(), *manager, *plugins);
  } else {
    renderStaticPluginTable(cmd.Out(), *plugins);
  }
  if (!status) return Fail(withCloseNames(status.error(), cmd, args, *plugins));
  cmd.SetExitStatus(*status);
  return Ok();
}

std::unique_ptr<cli::Command> NewPluginCommand() {
  auto c = std::make_unique<cli::Command>("plugin [plugin-name] [args...]");
  c->short_text = "Manage TORVANE plugins";
  c->long_text =
      "Manage TORVANE plugins - interactive browser or direct execution.\n"
      "\n"
      "Modes:\n"
      "  torvane plugin              # Interactive browser\n"
      "  torvane plugin <name>       # Execute plugin directly\n"
      "  torvane plugin list         # List all plugins\n"
      "  torvane plugin scan         # Scan for plugins\n"
      "  torvane plugin install <file|url>  # Install or upgrade a plugin\n"
      "  torvane plugin remove <name>       # Remove a plugin\n"
      "  torvane plugin info <name>         # Show what a plugin offers\n"
      "\n"
      "Plugins extend TORVANE functionality with custom commands.\n"
      "Plugins must be signed with valid cryptographic signatures.";
  // Without this, a word such as --verbose meant for the plugin would be parsed as a flag of this
  // command.
  c->disable_flag_parsing = true;
  c->disable_flags_in_use_line = true;
  c->run = runPluginInteractive;

  auto scan = std::make_unique<cli::Command>("scan");
  scan->short_text = "Scan plugins directory for new or modified plugins";
  scan->long_text =
      "Scan the ~/.torvane/plugins directory for .tplugin files.\n"
      "\n"
      "This command:\n"
      "- Detects new plugin files\n"
      "- Verifies plugins are encrypted with the correct build key\n"
      "- Extracts and validates plugin metadata";
  scan->run = runPluginScan;
  addJsonFlag(*scan, JsonShape::Array, kPluginFields, kPluginNote);
  c->Add(std::move(scan));

  auto list = std::make_unique<cli::Command>("list");
  list->short_text = "List all plugins";
  list->long_text = "List all plugins found in the plugins directory.";
  list->run = runPluginList;
  addJsonFlag(*list, JsonShape::Array, kPluginFields, kPluginNote);
  c->Add(std::move(list));
  addLifecycleCommands(*c);
  return c;
}

}  // namespace torvane::cmd
