// The `alias template` command group: browse the template registry and install templates.
#include "cmd/alias_template.hpp"

#include <fmt/core.h>

#include <array>

#include "alias/parser.hpp"
#include "alias/template.hpp"
#include "cli/tabwriter.hpp"
#include "cmd/alias_report.hpp"
#include "cmd/commands.hpp"
#include "cmd/completers.hpp"
#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "platform/fs.hpp"

namespace torvane::cmd {

namespace {

// The order in which the list command prints its groups. Categories are compared exactly, case
// included, so a spelling changed here no longer matches the templates that carry the old one.
constexpr std::array<std::string_view, 8> kCategoryOrder = {
    "JSON", "YAML", "Converter", "Finder", "HTTP", "Markdown", "System", "Development"};

// The field names given to the JSON flag of list, search and show. Keep them in step with the keys
// templateJson writes.
constexpr std::string_view kTemplateFields =
    "name, short, description, category, plugin, version, tags";

// The one JSON form of a template, used for the elements of the list and search arrays and for the
// single object of show, so a field added here appears in all three.
json::Value templateJson(const alias::TemplateMetadata& t) {
  return jsonObject({{"name", jsonText(t.Name)},
                     {"short", jsonText(t.ShortName)},
                     {"description", jsonText(t.Description)},
                     {"category", jsonText(t.Category)},
                     {"plugin", jsonText(t.Plugin)},
                     {"version", jsonText(t.Version)},
                     {"tags", jsonStrings(t.Tags)}});
}

// An empty vector still prints an array with no elements, so a script reading the output gets the
// same shape whether or not anything matched.
void printTemplatesJson(std::FILE* out, const std::vector<alias::TemplateMetadata>& templates) {
  json::Value doc = json::Value::Array();
  for (const auto& t : templates) doc.Append(templateJson(t));
  printJson(out, doc);
}

// The home directory error gets its context here, which is why the handlers pass a failure on with
// a plain Fail. Each handler builds its own manager, and none is kept between commands.
Result<alias::TemplateManager> getTemplateManager() {
  auto home = platform::HomeDir();
  if (!home) return Wrap(home.error(), "failed to get home directory");
  return alias::NewTemplateManager(data_dir::CacheDir(*home));
}

Status runAliasTemplateList(cli::Command& cmd, const cli::Args&) {
  auto tm = getTemplateManager();
  if (!tm) return Fail(tm.error());
  auto registry = tm->LoadRegistry(false);
  if (!registry) return Wrap(registry.error(), "failed to list templates");
  // Points into the registry held by the result above, so it stays valid until the handler returns
  // and nothing is copied.
  const auto* templates = &registry->Templates;
  // JSON is handled before the empty case: with no templates a script gets an empty array, not the
  // sentence meant for people.
  if (wantsJson(cmd)) {
    printTemplatesJson(cmd.Out(), *templates);
    return Ok();
  }
  if (templates->empty()) {
    print(cmd.Out(), "No templates available.\n");
    return Ok();
  }
  std::string out;
  // Cache details are only decoration for the heading. If they cannot be read or no cache exists,
  // the age is left out and the list still prints; an unsigned registry would then show as
  // "Template Registry (unsigned registry)".
  auto info = tm->GetCacheInfo();
  std::vector<std::string> notes;
  if (!registry->Signed) notes.push_back("unsigned registry");
  if (info && info->exists) {
    notes.push_back(fmt::format("cached {} ago", alias::formatDuration(info->age)));
  }
  out += "Template Registry";
  if (!notes.empty()) out += " (" + strings::Join(notes, ", ") + ")";
  out += "\n\n";
  for (auto category : kCategoryOrder) {
    // A fresh writer for each category, so the columns of one group are laid out without regard to
    // long names in another. Templates keep their registry order within a group.
    cli::TabWriter tw(3);
    bool any = false;
    for (const auto& t : *templates) {
      if (t.Category != category) continue;
      any = true;
      tw.Write(fmt::format("  {}\t({})\t- {}\t[{}]\n", shownText(t.Name), shownText(t.ShortName),
                           shownText(t.Description), shownText(t.Plugin)));
    }
    // A category with no templates gets no heading; its unused writer is simply dropped.
    if (!any) continue;
    out += fmt::format("=== {} ===\n", category);
    out += tw.Flush();
    out += "\n";
  }
  out += fmt::format("Total: {} templates\n", templates->size());
  out += "\nUse 'torvane alias template install <name>' to install a template\n";
  out += "Use 'torvane alias template refresh' to update the registry\n";
  print(cmd.Out(), out);
  return Ok();
}

// Reading args[0] relies on the ExactArgs(1) rule set where the command is registered; show and
// install depend on it in the same way.
Status runAliasTemplateSearch(cli::Command& cmd, const cli::Args& args) {
  auto tm = getTemplateManager();
  if (!tm) return Fail(tm.error());
  const std::string& keyword = args[0];
  auto found = tm->SearchTemplates(keyword);
  if (!found) return Wrap(found.error(), "failed to search templates");
  // As in the list, JSON comes before the check for no matches, so an unmatched keyword yields an
  // empty array and still succeeds.
  if (wantsJson(cmd)) {
    printTemplatesJson(cmd.Out(), *found);
    return Ok();
  }
  if (found->empty()) {
    print(cmd.Out(), fmt::format("No templates found matching '{}'\n", shownText(keyword)));
    return Ok();
  }
  std::string out =
      fmt::format("Search results for '{}' ({} found):\n\n", shownText(keyword), found->size());
  cli::TabWriter tw(3);
  // The header and its underline go through the same writer as the rows, so they share the column
  // widths.
  tw.Write("NAME\tSHORT\tCATEGORY\tPLUGIN\tDESCRIPTION\n");
  tw.Write("────\t─────\t────────\t──────\t───────────\n");
  for (const auto& t : *found) {
    tw.Write(fmt::format("{}\t{}\t{}\t{}\t{}\n", shownText(t.Name), shownText(t.ShortName),
                         shownText(t.Category), shownText(t.Plugin), shownText(t.Description)));
  }
  out += tw.Flush();
  out += "\nUse 'torvane alias template show <name>' for details\n";
  print(cmd.Out(), out);
  return Ok();
}

// What the template's alias runs, read from its file (the cached copy when it matches).
std::string templateCommandLine(const alias::TemplateManager& tm,
                                const alias::TemplateMetadata& t) {
  auto path = tm.TemplateFile(t);
  if (!path) return "(unknown: " + shownText(path.error().Message()) + ")";
  auto allowed = allowedAliasCommands();
  auto file = alias::NewParser(alias::NewValidator(allowed ? *allowed : std::vector<std::string>()))
                  .ParseFile(*path);
  if (!file) return "(unknown: " + shownText(file.error().Message()) + ")";
  auto it = file->Aliases.find(t.Name);
  if (it == file->Aliases.end()) return "(unknown: the template file does not define it)";
  return aliasCommandLine(it->second);
}

Status runAliasTemplateShow(cli::Command& cmd, const cli::Args& args) {
  auto tm = getTemplateManager();
  if (!tm) return Fail(tm.error());
  auto t = tm->GetTemplate(args[0]);
  if (!t) {
    // The lookup's own message already names what is missing.
    if (Is(t.error(), alias::kTemplateNotFound)) return Fail(t.error());
    return Wrap(t.error(), "template not found");
  }
  if (wantsJson(cmd)) {
    printJson(cmd.Out(), templateJson(*t));
    return Ok();
  }
  print(cmd.Out(),
        fmt::format(
            "Template: {}\nShort Name: {}\nDescription: {}\nCategory: {}\nPlugin: {}\nVersion: {}\n"
            "Tags: {}\nCommand: {}\n\nInstall with:\n  torvane alias template install {}\n",
            shownText(t->Name), shownText(t->ShortName), shownText(t->Description),
            shownText(t->Category), shownText(t->Plugin), shownText(t->Version),
            shownText(strings::Join(t->Tags, ", ")), templateCommandLine(*tm, *t),
            shownText(t->Name)));
  return Ok();
}

Status runAliasTemplateInstall(cli::Command& cmd, const cli::Args& args) {
  auto tm = getTemplateManager();
  if (!tm) return Fail(tm.error());
  auto store = getAliasManager();
  if (!store) return Fail(store.error());
  const std::string& name = args[0];
  auto guard = ShortNameGuard::ForInstalledPlugins(cmd.Err());
  print(cmd.Out(), fmt::format("Installing template '{}'...\n", shownText(name)));
  if (auto st = tm->InstallTemplate(
          name, *store, cmd.GetBool("force"),
          reportStoredAliases(*store, guard, cmd.Out(), cmd.Err(), PluginCheck::Warn));
      !st) {
    return Wrap(st.error(), "failed to install template");
  }
  std::string out = fmt::format("✓ Template '{}' installed successfully\n", shownText(name));
  if (auto t = tm->GetTemplate(name)) {
    out += fmt::format("\nRun with:\n  torvane -a {}\n  torvane alias run {}\n",
                       shownText(t->ShortName), shownText(t->Name));
  }
  print(cmd.Out(), out);
  return Ok();
}

Status runAliasTemplateInstallAll(cli::Command& cmd, const cli::Args&) {
  auto tm = getTemplateManager();
  if (!tm) return Fail(tm.error());
  auto store = getAliasManager();
  if (!store) return Fail(store.error());
  auto guard = ShortNameGuard::ForInstalledPlugins(cmd.Err());
  print(cmd.Out(), "Installing all templates...\n");
  int failed = 0;
  auto installed = tm->InstallAllTemplates(
      *store,
      [&failed, &cmd](const std::string& name, const Error& err) {
        if (Is(err, alias::kNotFromTemplate)) {
          printWarningTo(cmd.Err(), fmt::format("skipped template '{}': the alias '{}' was not "
                                                "installed from a template (--force replaces it)",
                                                shownText(name), shownText(name)));
          return;
        }
        ++failed;
        printWarningTo(cmd.Err(),
                       fmt::format("failed to install template '{}': {}", name, err.Message()));
      },
      cmd.GetBool("force"), reportStoredAliases(*store, guard, cmd.Out(), cmd.Err()));
  if (!installed) return Wrap(installed.error(), "failed to install all templates");
  // Some failures still leave the others installed; when every one failed (a full disk, an
  // unwritable store) that is an error, not a success with a count of zero.
  if (*installed == 0 && failed > 0) {
    return Failf("failed to install all templates: none of {} could be installed", failed);
  }
  print(
      cmd.Out(),
      fmt::format(
          "✓ Installed {} templates successfully\n\nUse 'torvane alias list' to see all installed "
          "aliases\n",
          *installed));
  return Ok();
}

Status runAliasTemplateRefresh(cli::Command& cmd, const cli::Args&) {
  auto tm = getTemplateManager();
  if (!tm) return Fail(tm.error());
  // Printed before the refresh starts, so the user sees what the command is waiting for.
  print(cmd.Out(), "Refreshing template registry...\n");
  auto reg = tm->RefreshRegistry();
  if (!reg) return Wrap(reg.error(), "failed to refresh registry");
  // The figures come from the registry that the refresh returned, so no second load is needed.
  print(cmd.Out(),
        fmt::format("✓ Registry refreshed successfully\n  Version: {}\n  Total templates: {}\n"
                    "  Plugins used: {}\n  Last updated: {}\n",
                    shownText(reg->Version), reg->Stats.TotalTemplates,
                    shownText(strings::Join(reg->Stats.PluginsUsed, ", ")),
                    shownText(reg->Stats.LastUpdated)));
  return Ok();
}

// Text output only: this command is registered without a JSON flag. The total below the table
// counts categories, not templates.
Status runAliasTemplateCategories(cli::Command& cmd, const cli::Args&) {
  auto tm = getTemplateManager();
  if (!tm) return Fail(tm.error());
  auto categories = tm->GetCategories();
  if (!categories) return Wrap(categories.error(), "failed to get categories");
  std::string out = "Template Categories:\n\n";
  cli::TabWriter tw(3);
  tw.Write("CATEGORY\tCOUNT\tDESCRIPTION\n");
  tw.Write("────────\t─────\t───────────\n");
  for (const auto& c : *categories) {
    tw.Write(fmt::format("{}\t{}\t{}\n", shownText(c.Name), c.Count, shownText(c.Description)));
  }
  out += tw.Flush();
  out += fmt::format("\nTotal: {} categories\n", categories->size());
  print(cmd.Out(), out);
  return Ok();
}

constexpr char kForceUsage[] =
    "Replace aliases of the same name that were not installed from a template";

constexpr char kTemplateLong[] =
    "Browse, search, and install official TORVANE templates.\n\nTemplates are pre-configured "
    "aliases for common tasks with popular plugins.\n\nExamples:\n"
    "  # List all available templates\n  torvane alias template list\n  \n"
    "  # Search templates\n  torvane alias template search json\n  \n"
    "  # Show template details\n  torvane alias template show jq-pretty\n  \n"
    "  # Install a template\n  torvane alias template install jq-pretty\n  \n"
    "  # Install all templates\n  torvane alias template install-all\n  \n"
    "  # Refresh template registry\n  torvane alias template refresh";

}  // namespace

std::unique_ptr<cli::Command> NewAliasTemplateCommand() {
  auto c = std::make_unique<cli::Command>("template");
  c->short_text = "Manage official templates";
  c->long_text = kTemplateLong;
  auto& list = c->Add(newSubcommand("list", "List available templates",
                                    "Display all available templates from the official registry.",
                                    cli::AnyArgs(), runAliasTemplateList));
  addJsonFlag(list, JsonShape::Array, kTemplateFields);
  auto& search =
      c->Add(newSubcommand("search <keyword>", "Search templates",
                           "Search templates by name, description, tags, category, or plugin.",
                           cli::ExactArgs(1), runAliasTemplateSearch));
  addJsonFlag(search, JsonShape::Array, kTemplateFields);
  auto& show = c->Add(newSubcommand("show <name>", "Show template details",
                                    "Display detailed information about a specific template.",
                                    cli::ExactArgs(1), runAliasTemplateShow));
  addJsonFlag(show, JsonShape::Object, kTemplateFields);
  show.complete_args = completeTemplateNames;
  auto& install = c->Add(newSubcommand("install <name>", "Install a template",
                                       "Download and install a template as an alias.",
                                       cli::ExactArgs(1), runAliasTemplateInstall));
  install.complete_args = completeTemplateNames;
  install.Flags().Bool("force", "f", false, kForceUsage);
  auto& install_all = c->Add(newSubcommand("install-all", "Install all templates",
                                           "Download and install all available templates.",
                                           cli::AnyArgs(), runAliasTemplateInstallAll));
  install_all.Flags().Bool("force", "f", false, kForceUsage);
  c->Add(newSubcommand("refresh", "Refresh template registry",
                       "Force refresh the template registry cache from the remote server.",
                       cli::AnyArgs(), runAliasTemplateRefresh));
  c->Add(newSubcommand("categories", "List template categories",
                       "Display all available template categories.", cli::AnyArgs(),
                       runAliasTemplateCategories));
  return c;
}

}  // namespace torvane::cmd
