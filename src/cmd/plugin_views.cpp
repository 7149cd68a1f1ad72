/*
 * Shows the installed plugins as JSON, as a plain table or as a scrolling table on the terminal,
 * and runs the scan and list commands that choose between these. Both commands build a plugin
 * manager whose warnings go to the error stream, ask it for the plugins and hand them to one
 * renderer. JSON is decided on before any decoration is printed, so that the document stands alone
 * on the output. For the tables, manifest texts are sanitized before they are cut and styled. The
 * tables share one set of column ranks, so they shrink in the same order on a narrow terminal.
 */
#include "cmd/plugin_views.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "core/utf8.hpp"
#include "plugins/datetime.hpp"
#include "ui/logo.hpp"
#include "ui/sanitize.hpp"
#include "ui/style.hpp"
#include "ui/table.hpp"
#include "ui/text.hpp"
#include "ui/tty.hpp"
#include "ui/tui/program.hpp"

namespace torvane::cmd {

namespace {

using plugins::PluginInfo;
using ui::Style;

// Called without text it prints an empty line.
void println(std::FILE* out, std::string_view text = {}) { print(out, std::string(text) + "\n"); }

// The plugin tables' colours; `name`, `version`, `date` and `core` style single cells.
struct PluginTableStyle {
  ui::TableStyle table;
  Style name, version, date, core;
};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const PluginTableStyle& scanStyles() {
  static const PluginTableStyle s{.table = {.border = Style().Foreground("#475569"),
                                            .header = Style().Bold().Foreground("#F59E0B"),
                                            .even = Style().Foreground("#E2E8F0"),
                                            .odd = Style().Foreground("#CBD5E1")},
                                  .name = Style().Bold().Foreground("#60A5FA"),
                                  .version = Style().Foreground("#34D399"),
                                  .date = Style(),
                                  .core = Style().Bold().Foreground("#10B981")};
  return s;
}

// Differs from the scan styles mainly in its backgrounds: the header and the alternating rows are
// filled, and the date has a colour of its own.
const PluginTableStyle& staticStyles() {
  static const PluginTableStyle s{
      .table = {.border = Style().Foreground("#475569"),
                .header = Style().Bold().Foreground("#F59E0B").Background("#1e1e2e").Padding(0, 1),
                .even = Style().Foreground("#E2E8F0").Background("#0f172a"),
                .odd = Style().Foreground("#E2E8F0").Background("#1e293b"),
                .fill_rows = true},
      .name = Style().Bold().Foreground("#60A5FA"),
      .version = Style().Foreground("#34D399"),
      .date = Style().Foreground("#94A3B8"),
      .core = Style().Bold().Foreground("#10B981")};
  return s;
}

// Zero-padded, so 7 March 2025 gives "2025-03-07": ten characters for any four-digit year, which
// fits the 12-cell INSTALLED column.
std::string dateOf(const PluginInfo& p) {
  return fmt::format("{:04d}-{:02d}-{:02d}", p.installed_at.year, p.installed_at.month,
                     p.installed_at.day);
}

// A plugin whose manifest has no command list counts as zero commands.
size_t commandCount(const PluginInfo& p) { return p.commands ? p.commands->size() : 0; }

// How the plugin tables shrink on a narrow terminal: the description gives up cells first, then
// the author, the short fixed columns and the version; the name is cut last.
constexpr int kRankName = 0;
constexpr int kRankVersion = 1;
constexpr int kRankFixed = 2;
constexpr int kRankAuthor = 3;
constexpr int kRankDescription = 4;
// The last value of the author and description columns. The other columns leave it at its default.
constexpr int kKeepAuthor = 8;
constexpr int kKeepDescription = 16;

using CellsFunc = std::vector<std::string> (*)(const PluginInfo&, const PluginTableStyle&);

// One row per plugin, in the order given; `width` as for ui::RenderTable.
std::string renderTable(const std::vector<PluginInfo>& plugins, const PluginTableStyle& s,
                        const std::vector<ui::TableColumn>& columns, CellsFunc cells, int width) {
  // The cells function has to return as many cells as there are columns, and in the same order:
  // scanCells goes with the six scan columns, staticCells with the seven of the static table.
  // Adding a column means changing both sides.
  std::vector<std::vector<std::string>> rows;
  rows.reserve(plugins.size());
  for (const auto& p : plugins) rows.push_back(cells(p, s));
  return ui::RenderTable(columns, rows, s.table, width);
}

std::string coreMark(const PluginInfo& p, const PluginTableStyle& s) {
  return p.is_core ? s.core.Render(" ✓ ") : "  ";
}

// A manifest text as a table cell: made safe for the terminal first, so that the cut and the
// column width count what is shown.
std::string cell(const std::string& text, size_t max) {
  return cutText(ui::SanitizeForTerminal(text), max);
}

// Text is cut before it is styled, because a cut afterwards could fall inside a colour sequence.
// The limits are two below the column widths in pluginScanTable: 14 for 16, 10 for 12, 21 for 23
// and 44 for 46.
std::vector<std::string> scanCells(const PluginInfo& p, const PluginTableStyle& s) {
  return {s.name.Render(cell(p.name, 14)),
          s.version.Render(cell(p.version, 10)),
          cell(p.author, 21),
          cell(p.description, 44),
          coreMark(p, s),
          fmt::format("{}", commandCount(p))};
}

// Follows the columns of staticPluginTable, again two below their widths, with the date placed
// before the command count. Author and description are shorter than in the scan table, 18 and 38
// against 21 and 44, as the date column is added.
std::vector<std::string> staticCells(const PluginInfo& p, const PluginTableStyle& s) {
  return {s.name.Render(cell(p.name, 14)),
          s.version.Render(cell(p.version, 10)),
          cell(p.author, 18),
          cell(p.description, 38),
          coreMark(p, s),
          s.date.Render(dateOf(p)),
          fmt::format("{}", commandCount(p))};
}

// Texts are given at full length, without the cuts made for the tables.
json::Value pluginJson(const PluginInfo& p) {
  json::Value commands = json::Value::Array();
  // A missing command list becomes an empty array, so a reader finds an array under "commands"
  // either way. The copy made by value_or lives until the loop ends.
  for (const auto& c : p.commands.value_or(std::vector<plugins::Command>{})) {
    commands.Append(jsonObject({{"name", jsonText(c.name)},
                                {"description", jsonText(c.description)},
                                {"usage", jsonText(c.usage)},
                                {"aliases", jsonStrings(c.aliases)}}));
  }
  return jsonObject({{"name", jsonText(p.name)},
                     {"version", jsonText(p.version)},
                     {"author", jsonText(p.author)},
                     {"description", jsonText(p.description)},
                     {"core", json::Value::Bool(p.is_core)},
                     {"installed", jsonText(plugins::FormatRFC3339(p.installed_at))},
                     {"commands", commands}});
}

// With no plugins this prints an empty array and no message.
void printPluginsJson(std::FILE* out, const std::vector<PluginInfo>& plugins) {
  json::Value doc = json::Value::Array();
  for (const auto& p : plugins) doc.Append(pluginJson(p));
  printJson(out, doc);
}

}  // namespace

void printNoPluginsInstalled(std::FILE* out) {
  println(out);
  println(out, ui::RenderWarning("No plugins installed"));
  println(out);
  println(out,
          ui::RenderInfo("Run 'torvane plugin scan' to discover plugins in ~/.torvane/plugins/"));
  println(out);
}

// The limit counts bytes, so text with multi-byte characters is cut sooner than its width on
// screen would ask for. With a limit of 14, the 19-byte "kubernetes-deployer" keeps 11 bytes and
// becomes "kubernetes-...". A limit below 3 still yields the three dots for longer text, which is
// then more than the limit.
std::string cutText(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  // Room for the dots is taken out first. text[keep] is the first byte dropped; it exists because
  // the text is longer than the limit. If it continues a character, the cut would fall inside that
  // character, so the loop below moves back until the whole character is dropped.
  size_t keep = max >= 3 ? max - 3 : 0;
  // Never split a UTF-8 sequence: back up to the start of the character.
  while (keep > 0 && utf8::IsContinuation(text[keep])) --keep;
  return text.substr(0, keep) + "...";
}

// The columns have to stay in the order in which scanCells returns its cells.
std::string pluginScanTable(const std::vector<PluginInfo>& plugins, int width) {
  return renderTable(plugins, scanStyles(),
                     {{"NAME", 16, kRankName},
                      {"VERSION", 12, kRankVersion},
                      {"AUTHOR", 23, kRankAuthor, kKeepAuthor},
                      {"DESCRIPTION", 46, kRankDescription, kKeepDescription},
                      {"CORE", 6, kRankFixed},
                      {"CMDS", 6, kRankFixed}},
                     scanCells, width);
}

// Returns the whole block, title and tip included, as one string, so nothing is printed here. The
// width applies to the table alone; the lines around it are not fitted.
std::string staticPluginTable(const std::vector<PluginInfo>& plugins, int width) {
  static const Style title = Style()
                                 .Bold()
                                 .Foreground("#55A3FF")
                                 .Background("#1e1e2e")
                                 .Padding(0, 2)
                                 .MarginTop(1)
                                 .MarginBottom(1);
  static const Style subtitle = Style().Italic().Foreground("#94A3B8").MarginBottom(1);
  static const Style tip = Style().Italic().Foreground("#64748B");
  std::string out = "\n";
  out += title.Render("📦 INSTALLED PLUGINS") + "\n";
  out += subtitle.Render(fmt::format("   Total: {} plugin(s)", plugins.size())) + "\n";
  out += "\n";
  out += renderTable(plugins, staticStyles(),
                     {{"NAME", 16, kRankName},
                      {"VERSION", 12, kRankVersion},
                      {"AUTHOR", 20, kRankAuthor, kKeepAuthor},
                      {"DESCRIPTION", 40, kRankDescription, kKeepDescription},
                      {"CORE", 6, kRankFixed},
                      {"INSTALLED", 12, kRankFixed},
                      {"CMDS", 6, kRankFixed}},
                     staticCells, width);
  out += "\n";
  out += tip.Render("   💡 Tip: Use 'torvane <plugin-name> <args>' to run a plugin command") + "\n";
  out += "\n";
  return out;
}

// On a terminal the tables fit its width; written to a file or a pipe they keep every column
// whole, as scripts read them.
void renderPluginScanTable(std::FILE* out, const std::vector<PluginInfo>& plugins) {
  print(out, pluginScanTable(plugins, ui::TerminalWidth(out)));
}

void renderStaticPluginTable(std::FILE* out, const std::vector<PluginInfo>& plugins) {
  print(out, staticPluginTable(plugins, ui::TerminalWidth(out)));
}

// Cells carry no colours of their own here, unlike those of the printed tables; the header and the
// highlighted row are styled through the table. The row values have to follow the order of the
// columns.
PluginTableModel newPluginTableModel(const std::vector<PluginInfo>& plugins) {
  std::vector<ui::tui::Column> columns = {{"NAME", 15, kRankName},
                                          {"VERSION", 12, kRankVersion},
                                          {"AUTHOR", 20, kRankAuthor, kKeepAuthor},
                                          {"DESCRIPTION", 40, kRankDescription, kKeepDescription},
                                          {"CORE", 6, kRankFixed},
                                          {"INSTALLED", 12, kRankFixed},
                                          {"CMDS", 6, kRankFixed}};
  std::vector<ui::tui::Row> rows;
  rows.reserve(plugins.size());
  for (const auto& p : plugins) {
    // Name, version and author are sanitized but left whole, and only the description is cut
    // beforehand.
    rows.push_back({ui::SanitizeForTerminal(p.name), ui::SanitizeForTerminal(p.version),
                    ui::SanitizeForTerminal(p.author), cell(p.description, 38),
                    p.is_core ? "✓" : "", dateOf(p), fmt::format("{}", commandCount(p))});
  }
  // Starts two lines taller than the number of plugins, the same figure Update uses as its upper
  // bound: 5 plugins give a height of 7. A window size message then shrinks it to fit.
  ui::tui::Table table(std::move(columns), std::move(rows), static_cast<int>(plugins.size()) + 2,
                       true);
  table.styles.header = table.styles.header.SetBorder(ui::NormalBorder())
                            .BorderSides(false, false, true, false)
                            .BorderForeground("240")
                            .Bold()
                            .Foreground("#FFEAA7");
  table.styles.selected = Style().Bold().Foreground("229").Background("57");
  return PluginTableModel{std::move(table), static_cast<int>(plugins.size())};
}

// Leaves this model unchanged and returns the next one. A window size is handled here, the closing
// keys end the program, and the remaining messages go on to the table, which moves the highlight.
ui::tui::Next<PluginTableModel> PluginTableModel::Update(const ui::tui::Msg& msg) const {
  if (const auto* size = ui::tui::AsWindowSize(msg)) {
    // The table scrolls inside what the window leaves below the title and above the help, so
    // the highlighted row stays on screen however many plugins there are.
    PluginTableModel next = *this;
    // Measured from the rendered text, so a change to the title or help in View needs no change
    // here. If the view has 20 lines and the table 12 of them, 8 are taken, and a window of 24
    // lines leaves 16 for the table.
    int chrome =
        static_cast<int>(ui::SplitLines(View()).size() - ui::SplitLines(table.View()).size());
    // At least 3 lines, at most what the rows need: with 5 plugins the 16 lines above become 7.
    // std::clamp requires its lower bound not to exceed the upper one, so the model needs at least
    // one plugin. runPluginList keeps to that, since loadInstalledPlugins returns no list when it
    // is empty.
    next.table.SetHeight(std::clamp(size->height - chrome, 3, plugin_count + 2));
    next.table.FitTo(size->width);
    // The cursor is set again from the unresized table once the new height and width are in place,
    // so the same plugin stays highlighted.
    next.table.SetCursor(table.Cursor());
    return {std::move(next), nullptr};
  }
  if (const auto* key = ui::tui::AsKey(msg)) {
    const std::string& k = key->key;
    // These keys are taken before the table sees them. Enter closes the view just as q does; it
    // does not run the highlighted plugin.
    if (k == "q" || k == "esc" || k == "enter" || k == "ctrl+c") return {*this, ui::tui::Quit()};
  }
  // The command the table returns is passed on, and the plugin count is carried over because the
  // new model is built from scratch.
  auto [table_next, cmd] = table.Update(msg);
  return {PluginTableModel{std::move(table_next), plugin_count}, std::move(cmd)};
}

// Update counts the lines of this text to size the table, so whatever is shown around the table
// has to be part of it.
std::string PluginTableModel::View() const {
  static const Style title = Style().Bold().Foreground("#55A3FF").MarginTop(1).MarginBottom(1);
  static const Style subtitle = Style().Italic().Foreground("#636E72").MarginBottom(1);
  static const Style help = Style().Foreground("#95A5A6").MarginTop(1);
  return title.Render("📦 Installed Plugins") + "\n" +
         subtitle.Render(fmt::format("Total: {} plugin(s)", plugin_count)) + "\n\n" + table.View() +
         "\n" + help.Render("↑/↓: navigate • q/esc: quit • enter: close") + "\n";
}

// The scan for scripts: the document alone on standard output, warnings on standard error.
Status runPluginScanJson(cli::Command& cmd, plugins::PluginManager& manager) {
  auto plugins = manager.ScanPlugins();
  if (!plugins) return Wrap(plugins.error(), "failed to scan plugins");
  printPluginsJson(cmd.Out(), *plugins);
  return Ok();
}

// Prints as it goes: the title appears before the scan starts, so warnings raised while scanning
// come after it. The manager and the JSON question come first, since nothing else may reach the
// output in that mode.
Status runPluginScan(cli::Command& cmd, const cli::Args&) {
  std::FILE* out = cmd.Out();
  auto manager = initializePluginManager(cmd.Err());
  if (!manager) return std::unexpected(manager.error());
  if (wantsJson(cmd)) return runPluginScanJson(cmd, *manager);

  static const Style title =
      Style().Bold().Foreground("#55A3FF").Background("#1e1e2e").Padding(0, 2).MarginTop(1);
  println(out, title.Render("🔍 SCANNING PLUGINS"));
  println(out);

  auto plugins = manager->ScanPlugins();
  if (!plugins) {
    // The failure is shown within the decorated output and also returned, so the command still
    // ends in an error. The message is sanitized first because it may repeat outside text.
    println(out, ui::RenderError(ui::SanitizeForTerminal(
                     fmt::format("Failed to scan plugins: {}", plugins.error().Message()),
                     ui::Layout::Keep)));
    return std::unexpected(plugins.error());
  }
  // Finding nothing is not a failure: the user is told how to add plugins and the command
  // succeeds.
  if (plugins->empty()) {
    println(out, ui::RenderWarning("No plugins found in ~/.torvane/plugins/"));
    println(out);
    println(out, ui::RenderBox("To add plugins:\n"
                               "  1. Place .tplugin files in ~/.torvane/plugins/\n"
                               "  2. Plugins must be signed with valid key\n"
                               "  3. Run 'torvane plugin scan' to discover them"));
    return Ok();
  }
  static const Style found =
      Style().Bold().Foreground("#10B981").Background("#064E3B").Padding(0, 1);
  static const Style hint = Style().Italic().Foreground("#64748B").MarginTop(1);
  println(out, found.Render(fmt::format(" ✓ Found {} plugin(s) ", plugins->size())));
  println(out);
  renderPluginScanTable(out, *plugins);
  println(out,
          hint.Render("   ℹ️  All scanned plugins are automatically available as commands"));
  println(out);
  return Ok();
}

// Has three outcomes: an error, a list that is known not to be empty, or nullopt when no plugins
// are installed. In the last case the notice has already been printed, so the caller just ends
// successfully. The manager is moved out together with the list.
Result<std::optional<InstalledPlugins>> loadInstalledPlugins(cli::Command& cmd) {
  auto manager = initializePluginManager(cmd.Err());
  if (!manager) return std::unexpected(manager.error());
  auto plugins = manager->ListPlugins();
  if (!plugins) return Wrap(plugins.error(), "failed to list plugins");
  if (plugins->empty()) {
    printNoPluginsInstalled(cmd.Out());
    return std::nullopt;
  }
  return InstalledPlugins{std::move(*manager), std::move(*plugins)};
}

Status runPluginList(cli::Command& cmd, const cli::Args&) {
  // Lists the plugins itself instead of calling loadInstalledPlugins, which would print its notice
  // on the output when there are none. Here an empty list has to come out as an empty JSON array.
  if (wantsJson(cmd)) {
    auto manager = initializePluginManager(cmd.Err());
    if (!manager) return std::unexpected(manager.error());
    auto plugins = manager->ListPlugins();
    if (!plugins) return Wrap(plugins.error(), "failed to list plugins");
    printPluginsJson(cmd.Out(), *plugins);
    return Ok();
  }
  auto installed = loadInstalledPlugins(cmd);
  if (!installed) return std::unexpected(installed.error());
  const auto& found = *installed;
  // No plugins: the notice is already printed.
  if (!found) return Ok();
  // Points into `installed`, which lives until the function returns.
  const auto* plugins = &found->list;
  if (ui::IsInteractive()) {
    // Text still buffered in the stream is written out before the interactive table takes over the
    // terminal; otherwise it could appear in the middle of the table or after it.
    std::fflush(cmd.Out());
    auto ran = ui::tui::Run(newPluginTableModel(*plugins), {.alt_screen = false});
    // If the interactive table cannot run, the static one is printed instead and the command still
    // succeeds.
    if (!ran) renderStaticPluginTable(cmd.Out(), *plugins);
    return Ok();
  }
  renderStaticPluginTable(cmd.Out(), *plugins);
  return Ok();
}

}  // namespace torvane::cmd
