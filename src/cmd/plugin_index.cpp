// The plugin index commands: `plugin search`, `plugin install <name>`, `plugin outdated` and
// `plugin upgrade`.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "alias/template.hpp"
#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "cmd/plugin_manage.hpp"
#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "net/http.hpp"
#include "platform/filetime.hpp"
#include "platform/fs.hpp"
#include "plugins/index.hpp"
#include "plugins/installer.hpp"
#include "plugins/manager.hpp"
#include "ui/table.hpp"
#include "ui/tty.hpp"

namespace torvane::cmd {

namespace {

// Handed to the index client for loading the index. Package downloads do not use it:
// downloadPackage has its own, much longer limit.
constexpr std::chrono::seconds kIndexTimeout{30};

// The cached index lives under the home directory, so without one this fails even when a refresh
// is asked for. The refresh flag is read from whichever command is running, and `plugin install`
// gets here too, through installFromIndex.
Result<plugins::PluginIndex> loadIndex(cli::Command& cmd) {
  auto home = platform::HomeDir();
  if (!home) return Wrap(home.error(), "failed to get home directory");
  plugins::IndexClient client(data_dir::CacheDir(*home), kIndexTimeout);
  return client.Load(cmd.GetBool(kRefreshFlag));
}

// Both sides are lowered, so case does not matter, and the words may match in different fields.
// The newlines between fields keep a word from matching across two of them: name "foo" followed by
// description "bar" does not match "foobar". With no words all_of is true, so a bare search lists
// the whole index.
bool matchesAll(const plugins::IndexEntry& e, const cli::Args& words) {
  std::string hay = strings::ToLower(e.name + "\n" + e.description + "\n" + e.author + "\n" +
                                     strings::Join(e.commands, "\n"));
  return std::all_of(words.begin(), words.end(), [&](const std::string& w) {
    return hay.find(strings::ToLower(w)) != std::string::npos;
  });
}

// The package an entry names: a download longer than the entry's size is refused as soon as
// that shows, before it is read whole; name, version, SHA-256 and everything else are checked
// before it is placed.
Result<plugins::InstallResult> installEntry(cli::Command& cmd, const plugins::IndexEntry& e,
                                            plugins::InstallOptions options) {
  // The entry's url is resolved against the index's base address before it is fetched.
  std::string url = plugins::ResolvePackageURL(plugins::IndexBaseURL(), e.url);
  auto bytes = downloadPackage(url, progressStream(cmd), static_cast<size_t>(e.size));
  // The listed size doubles as the download limit. Running over it comes back as kBodyTooLarge,
  // which is reworded as a mismatch with the index; other download errors are passed on as they
  // are.
  if (!bytes && Is(bytes.error(), net::kBodyTooLarge)) {
    return Failf("package for {} does not match the index: larger than the {} bytes it lists",
                 e.name, e.size);
  }
  if (!bytes) return Fail(bytes.error());
  // The limit above stops a body that is too long, so this is what catches one that is too short:
  // 900 bytes where the entry lists 1000 ends here, before the installer sees them.
  if (static_cast<int64_t>(bytes->size()) != e.size) {
    return Failf("package for {} does not match the index: {} bytes, expected {}", e.name,
                 bytes->size(), e.size);
  }
  // These three tie the package to the index entry. A package installed straight from a file or an
  // address leaves them unset, as installOptions does not fill them.
  options.expected_sha256 = e.sha256;
  options.expected_name = e.name;
  options.expected_version = e.version;
  return installFromBytes(*bytes, options);
}

// "Plugin index fetched 5 minutes ago", said when the list comes from the cached copy, with the
// way to fetch it again; empty when no cached copy can be dated.
std::string indexAgeNote() {
  auto home = platform::HomeDir();
  if (!home) return "";
  auto mtime =
      platform::ModTime(platform::JoinPath(data_dir::CacheDir(*home), data_dir::kPluginIndexFile));
  if (!mtime) return "";
  // A file time ahead of the clock, as after the clock was set back, would give a negative age; it
  // is shown as zero instead.
  auto age = std::max(std::chrono::system_clock::now() - *mtime,
                      std::chrono::system_clock::duration::zero());
  return fmt::format("\nPlugin index fetched {} ago (--refresh fetches it again)\n",
                     alias::formatDuration(age));
}

struct InstalledVersion {
  std::string name;
  std::string version;
};

// Names and versions are copied out, so the result does not depend on the manager, which ends with
// this function. The manager's warnings go to the command's error stream.
Result<std::vector<InstalledVersion>> installedVersions(cli::Command& cmd) {
  auto manager = initializePluginManager(cmd.Err());
  if (!manager) return Fail(manager.error());
  auto list = manager->ListPlugins();
  if (!list) return Wrap(list.error(), "failed to list plugins");
  std::vector<InstalledVersion> out;
  for (const auto& p : *list) out.push_back({p.name, p.version});
  return out;
}

}  // namespace

// The name is looked up before the installed plugins are listed and before the download, so an
// unknown name fails early. The entry is held by pointer, so the index has to stay alive until
// installEntry returns.
Status installFromIndex(cli::Command& cmd, const std::string& name, bool force) {
  auto index = loadIndex(cmd);
  if (!index) return Fail(index.error());
  const plugins::IndexEntry* e = index->Find(name);
  if (e == nullptr) return Failf("plugin '{}' is not in the plugin index", name);
  auto options = installOptions(cmd, force);
  if (!options) return Fail(options.error());
  auto done = installEntry(cmd, *e, std::move(*options));
  if (!done) return Fail(done.error());
  printInstalled(cmd.Out(), *done);
  return Ok();
}

Status runPluginSearch(cli::Command& cmd, const cli::Args& args) {
  auto index = loadIndex(cmd);
  if (!index) return Fail(index.error());
  // What is installed is only marked: a plugins folder that does not list leaves no marks.
  auto installed = installedVersions(cmd);
  // An empty string stands both for a plugin that is not installed and for a plugins folder that
  // could not be listed. The table shows it as "-", the JSON as an empty text.
  auto installedAs = [&](const std::string& name) {
    if (installed) {
      for (const auto& p : *installed) {
        if (p.name == name) return p.version;
      }
    }
    return std::string();
  };
  // No match is a plain empty array here, while the table form prints a sentence instead. The JSON
  // carries url, sha256, size and commands, which the table leaves out.
  if (wantsJson(cmd)) {
    json::Value doc = json::Value::Array();
    for (const auto& e : index->plugins) {
      if (!matchesAll(e, args)) continue;
      doc.Append(jsonObject({{"name", jsonText(e.name)},
                             {"version", jsonText(e.version)},
                             {"author", jsonText(e.author)},
                             {"description", jsonText(e.description)},
                             {"url", jsonText(e.url)},
                             {"sha256", jsonText(e.sha256)},
                             {"size", json::Value::Integer(static_cast<int64_t>(e.size))},
                             {"commands", jsonStrings(e.commands)},
                             {"installed", jsonText(installedAs(e.name))}}));
    }
    printJson(cmd.Out(), doc);
    return Ok();
  }
  std::vector<std::vector<std::string>> rows = {
      {"NAME", "VERSION", "INSTALLED", "AUTHOR", "DESCRIPTION"}};
  for (const auto& e : index->plugins) {
    if (!matchesAll(e, args)) continue;
    std::string have = installedAs(e.name);
    rows.push_back({shownText(e.name), shownText(e.version), have.empty() ? "-" : shownText(have),
                    shownText(e.author), shownText(e.description)});
  }
  // The first row is the header, so a size of one means that no entry matched.
  if (rows.size() == 1) {
    print(cmd.Out(), "No plugins in the index match.\n");
    return Ok();
  }
  // Names and versions stay whole longest; the description gives way first.
  print(cmd.Out(),
        ui::RenderAligned(std::move(rows), {{0, 0}, {0, 1}, {0, 1}, {0, 2, 8}, {0, 3, 16}},
                          ui::TerminalWidth(cmd.Out())));
  return Ok();
}

// Here the installed list is what gets compared, so failing to read it is an error, unlike in the
// search. It is read first, so that failure also spares loading the index.
Status runPluginOutdated(cli::Command& cmd, const cli::Args&) {
  auto installed = installedVersions(cmd);
  if (!installed) return Fail(installed.error());
  auto index = loadIndex(cmd);
  if (!index) return Fail(index.error());
  const bool json = wantsJson(cmd);
  std::vector<std::vector<std::string>> rows = {{"NAME", "INSTALLED", "AVAILABLE"}};
  json::Value doc = json::Value::Array();
  for (const auto& p : *installed) {
    const plugins::IndexEntry* e = index->Find(p.name);
    // Plugins the index does not list are passed over silently. CompareVersions is positive when
    // its first argument is newer: index 1.3.0 against installed 1.2.0 is listed, while equal
    // versions, or an installed one that is newer, are not.
    if (e == nullptr || plugins::CompareVersions(e->version, p.version) <= 0) continue;
    if (json) {
      doc.Append(jsonObject({{"name", jsonText(p.name)},
                             {"installed", jsonText(p.version)},
                             {"available", jsonText(e->version)}}));
    } else {
      rows.push_back({shownText(p.name), shownText(p.version), shownText(e->version)});
    }
  }
  if (json) {
    printJson(cmd.Out(), doc);
    return Ok();
  }
  if (rows.size() == 1) {
    print(cmd.Out(), "All plugins are up to date.\n" + indexAgeNote());
    return Ok();
  }
  print(cmd.Out(),
        ui::RenderAligned(std::move(rows), {{0, 0}, {0, 1}, {0, 1}}, ui::TerminalWidth(cmd.Out())) +
            indexAgeNote());
  return Ok();
}

// Works in two passes: the first checks all the names, the second downloads and installs. A
// mistyped second name therefore stops the command before the first plugin is touched.
Status runPluginUpgrade(cli::Command& cmd, const cli::Args& args) {
  auto installed = installedVersions(cmd);
  if (!installed) return Fail(installed.error());
  auto index = loadIndex(cmd);
  if (!index) return Fail(index.error());
  auto versionOf = [&](const std::string& name) -> std::optional<std::string> {
    for (const auto& p : *installed) {
      if (p.name == name) return p.version;
    }
    return std::nullopt;
  };
  std::vector<std::string> names = args;
  // Without arguments the candidates are the installed plugins that the index lists. One that was
  // installed from elsewhere is left out here, whereas naming it explicitly is an error below.
  if (names.empty()) {
    for (const auto& p : *installed) {
      if (index->Find(p.name) != nullptr) names.push_back(p.name);
    }
  }
  // Named plugins are checked before anything is downloaded.
  for (const auto& name : names) {
    if (!versionOf(name)) return Failf("plugin '{}' is not installed", name);
    if (index->Find(name) == nullptr) return Failf("plugin '{}' is not in the plugin index", name);
  }
  for (const auto& name : names) {
    // The pass above made sure that Find and versionOf both succeed for these names, so their
    // results are used without another check.
    const plugins::IndexEntry* e = index->Find(name);
    if (plugins::CompareVersions(e->version, *versionOf(name)) <= 0) {
      print(cmd.Out(),
            fmt::format("{} is up to date ({})\n", shownText(name), shownText(*versionOf(name))));
      continue;
    }
    // Built anew for each upgrade, because the options hold the list of installed plugins, and an
    // upgrade earlier in this loop has changed it.
    auto options = installOptions(cmd, false);
    if (!options) return Fail(options.error());
    auto done = installEntry(cmd, *e, std::move(*options));
    // The first failure ends the command. Plugins upgraded before it stay upgraded, and the names
    // after it are not tried.
    if (!done) return Fail(done.error());
    printInstalled(cmd.Out(), *done);
  }
  return Ok();
}

}  // namespace torvane::cmd
