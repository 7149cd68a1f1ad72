// Installing, removing and describing plugins: `plugin install`, `plugin remove`, `plugin info`.
#include "cmd/plugin_manage.hpp"

#include <fmt/core.h>

#include <chrono>
#include <memory>

#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "cmd/root.hpp"
#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "net/http.hpp"
#include "platform/fs.hpp"
#include "platform/mapped_file.hpp"
#include "platform/terminal.hpp"
#include "plugins/executable_cache.hpp"
#include "plugins/installer.hpp"
#include "plugins/signature.hpp"
#include "trust/crypto.hpp"
#include "trust/keys.hpp"
#include "ui/logo.hpp"
#include "version/version.hpp"

namespace torvane::cmd {

namespace {

// Far longer than the index timeout, since a package may be up to kMaxPackageBytes.
constexpr std::chrono::minutes kDownloadTimeout{10};

bool isURL(std::string_view source) {
  return source.starts_with("https://") || source.starts_with("http://");
}

// "a, b": a command's aliases as shown.
std::string aliasList(const plugins::Command& c) {
  std::vector<std::string> shown;
  for (const auto& a : c.aliases) shown.push_back(shownText(a));
  return strings::Join(shown, ", ");
}

// A command "deploy" with the aliases "d" and "dp" becomes "deploy (d, dp)"; without aliases the
// brackets are left off.
std::string commandLine(const plugins::Command& c) {
  std::string line = shownText(c.name);
  if (!c.aliases.empty()) line += " (" + aliasList(c) + ")";
  return line;
}

// A manifest without a command list and one with an empty list read the same.
std::string commandsOf(const plugins::PluginManifest& m) {
  if (!m.commands || m.commands->empty()) return "(none: core plugin)";
  std::vector<std::string> names;
  for (const auto& c : *m.commands) names.push_back(commandLine(c));
  return strings::Join(names, ", ");
}

// An empty previous version means that nothing was replaced. Otherwise the raw versions are
// compared and the cleaned ones shown: 1.2.0 placed over 1.1.0 compares above zero and reads
// "Upgraded name 1.1.0 → 1.2.0". Versions that compare equal count as a reinstall.
std::string headline(const plugins::InstallResult& r) {
  std::string name = shownText(r.manifest.name);
  std::string to = shownText(r.manifest.version);
  if (r.previous_version.empty()) return fmt::format("Installed {} {}", name, to);
  std::string from = shownText(r.previous_version);
  int order = plugins::CompareVersions(r.manifest.version, r.previous_version);
  if (order == 0) return fmt::format("Reinstalled {} {}", name, to);
  return fmt::format("{} {} {} → {}", order > 0 ? "Upgraded" : "Downgraded", name, from, to);
}

std::string pluginFilesCacheFile(const std::string& home) {
  return platform::JoinPath(data_dir::CacheDir(home), data_dir::kManifestCacheFile);
}

// Built from the same directory and invocation name as the cache in executePluginCommand, so that
// a removal looks where running a plugin put its executable. Change the two together.
plugins::ExecutableCache executableCache(const std::string& home) {
  return plugins::ExecutableCache(data_dir::BinariesDir(home), InvocationName());
}

// "Downloading  42% [########            ] 26.9/64.0 MiB" redrawn in place on standard error
// while a package arrives; only on a terminal, and only when the percentage changes.
class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* out) : out_(out) {}
  void Update(size_t received, size_t total) {
    // Without a known total there is no percentage, and the division below would be by zero. The
    // bar then stays undrawn for the whole download.
    if (total == 0) return;
    // Integer division rounds down. With 26.9 of 64.0 MiB received this is 42, and the bar below
    // gets 42 * 20 / 100 = 8 marks and 12 spaces.
    int percent = static_cast<int>(received * 100 / total);
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 20;
    int filled = percent * kWidth / 100;
    std::string bar = fmt::format("\rDownloading {:3d}% [{}{}] {:.1f}/{:.1f} MiB", percent,
                                  std::string(filled, '#'), std::string(kWidth - filled, ' '),
                                  static_cast<double>(received) / (1 << 20),
                                  static_cast<double>(total) / (1 << 20));
    print(out_, bar);
  }
  ~ProgressBar() {
    // The line is cleared once the download is over, whatever its outcome.
    if (shown_ >= 0) print(out_, "\r\x1b[K");
  }

 private:
  std::FILE* out_;
  // No percentage equals -1, so the first update with a known total is drawn even at 0%.
  int shown_ = -1;
};

}  // namespace

// IsTerminal looks at the process's own standard error, so its answer holds for the command's
// stream only when the two are the same. A command whose errors were sent to another stream gets
// no bar.
std::FILE* progressStream(cli::Command& cmd) {
  return cmd.Err() == stderr && platform::IsTerminal(platform::kStderr) ? cmd.Err() : nullptr;
}

Result<std::string> downloadPackage(std::string_view url, std::FILE* progress, size_t max_bytes) {
  net::Client client(kDownloadTimeout);
  // A placeholder that both branches below replace; it lets the result outlive the block that owns
  // the bar.
  Result<net::Response> resp = Fail("not fetched");
  if (progress != nullptr) {
    // The bar lives in this block, so its line is cleared before the caller can print an error or
    // the install summary.
    ProgressBar bar(progress);
    resp = client.Get(url, max_bytes,
                      [&bar](size_t received, size_t total) { bar.Update(received, total); });
  } else {
    resp = client.Get(url, max_bytes);
  }
  if (!resp) return Wrap(resp.error(), "failed to download plugin");
  // Any status other than 200 is a failure, so the body of an error page is not taken for a
  // package.
  if (resp->status_code != 200) {
    return Failf("failed to download plugin: {}: {}", url, resp->status);
  }
  return std::move(resp->body);
}

// If the installed plugins cannot be listed, the install stops here instead of going on with an
// empty list. The fields that pin an expected hash, name and version are left to installEntry.
Result<plugins::InstallOptions> installOptions(cli::Command& cmd, bool force) {
  plugins::InstallOptions options;
  options.force = force;
  options.builtin_words = BuiltinCommandWords();
  auto manager = initializePluginManager(cmd.Err());
  if (!manager) return Fail(manager.error());
  auto installed = manager->ListPlugins();
  if (!installed) return Wrap(installed.error(), "failed to list plugins");
  options.installed = std::move(*installed);
  return options;
}

// Both ways of installing, from a source given directly and from the index, end here with the
// whole package in memory.
Result<plugins::InstallResult> installFromBytes(std::string_view bytes,
                                                const plugins::InstallOptions& options) {
  auto dir = plugins::GetPluginsDir();
  if (!dir) return Fail(dir.error());
  return plugins::InstallPackage(*dir, bytes, options);
}

void printInstalled(std::FILE* out, const plugins::InstallResult& r) {
  print(out, fmt::format("✓ {}\n  Author:   {}\n  Commands: {}\n", headline(r),
                         shownText(r.manifest.author), commandsOf(r.manifest)));
}

// Reads args[0] without a check, so the command has to be declared with at least one argument.
Status runPluginInstall(cli::Command& cmd, const cli::Args& args) {
  const std::string& source = args[0];
  bool force = cmd.GetBool("force");
  // The order settles ambiguous names. A local file called "foo" wins over the index entry "foo",
  // and a source with the package extension is taken as a path even when no such file exists, so a
  // mistyped file name is reported as a read failure and not looked up in the index.
  if (!isURL(source) && !platform::PathExists(source) && plugins::ValidatePluginName(source) &&
      !source.ends_with(data_dir::kPackageExtension)) {
    // A bare name that is no file here: the signed index says where that plugin is.
    return installFromIndex(cmd, source, force);
  }
  // Gathered before any download, so an unreadable plugins folder fails without fetching the
  // package.
  auto options = installOptions(cmd, force);
  if (!options) return Fail(options.error());
  std::string bytes;
  if (isURL(source)) {
    auto got = downloadPackage(source, progressStream(cmd));
    if (!got) return Fail(got.error());
    bytes = std::move(*got);
  } else {
    // A private copy is what gets verified and placed: the file may change meanwhile.
    auto file = platform::MappedFile::Open(source);
    if (!file) return Wrap(file.error(), "failed to read plugin package");
    bytes.assign(file->bytes());
    // Asked after the copy, so that a fault met while the mapped bytes were being read is noticed
    // before they are installed.
    if (file->Damaged()) return Fail(file->DamagedError());
  }
  auto done = installFromBytes(bytes, *options);
  if (!done) return Fail(done.error());
  printInstalled(cmd.Out(), *done);
  return Ok();
}

Status runPluginRemove(cli::Command& cmd, const cli::Args& args) {
  auto home = platform::HomeDir();
  if (!home) return Wrap(home.error(), "failed to get home directory");
  const std::string& name = args[0];
  // A name the cache can give no path for is reported as not installed.
  auto exe = executableCache(*home).PathFor(name);
  if (!exe) return Failf("plugin '{}' is not installed", name);
  // The manifest cache file and the cached executable are handed to RemovePlugin, which deals with
  // them together with the package.
  plugins::PluginFiles files{pluginFilesCacheFile(*home), *exe};
  auto done = plugins::RemovePlugin(data_dir::PluginsDir(*home), name, files);
  if (!done) return Fail(done.error());
  // Reached only after a successful removal, so a failed one leaves the older executable copies
  // alone.
  executableCache(*home).RemoveOldCopies(name);
  print(cmd.Out(), fmt::format("✓ Removed {} ({})\n", shownText(name), done->Steps()));
  return Ok();
}

// Takes a package that has already been checked and verifies nothing itself. Manifest texts pass
// through shownText before they are put on the terminal.
std::string pluginInfoText(const plugins::CheckedPackage& checked, const std::string& path) {
  const plugins::PluginPackage& pkg = checked.package;
  const plugins::PluginManifest& m = pkg.manifest;
  std::string out =
      fmt::format("{} {}{}\n", shownText(m.name), shownText(m.version), m.is_core ? " (core)" : "");
  // Labels are padded to 12 cells, the length of "Description:", so that the values line up in one
  // column.
  auto field = [&out](std::string_view label, const std::string& value) {
    out += fmt::format("  {:<12} {}\n", label, value);
  };
  field("Description:", shownText(m.description));
  field("Author:", shownText(m.author));
  field("Created:", plugins::FormatRFC3339(m.created_at));
  field("Build:",
        fmt::format("{} ({})", shownText(m.build_info.version), shownText(m.build_info.commit)));
  field("Signed by:", "key " + trust::KeyId(pkg.signed_by));
  field("SHA-256:", checked.file_hash);
  field("File:", shownText(path));
  out += "\nCommands:\n";
  if (!m.commands || m.commands->empty()) out += "  (none)\n";
  if (m.commands) {
    for (const auto& c : *m.commands) {
      out += fmt::format("  {}  {}\n", shownText(c.name), shownText(c.description));
      if (!c.usage.empty()) out += fmt::format("      usage:   {}\n", shownText(c.usage));
      if (!c.aliases.empty()) out += fmt::format("      aliases: {}\n", aliasList(c));
    }
  }
  out += "\nPlatforms:\n";
  // A package with several platforms keeps a payload and a hash per platform key, and at() relies
  // on the manifest having a hash for each payload key. A package with a single payload has no
  // key, so it is shown as "(any)" with its one legacy hash.
  if (pkg.MultiPlatform()) {
    for (const auto& [key, payload] : pkg.payloads) {
      out += fmt::format("  {:<16} {:>12} bytes  sha256 {}\n", shownText(key), payload.size(),
                         m.payload_hash.at(key));
    }
  } else {
    out += fmt::format("  {:<16} {:>12} bytes  sha256 {}\n", "(any)", pkg.payload.size(),
                       m.payload_hash_legacy);
  }
  return out;
}

Status runPluginInfo(cli::Command& cmd, const cli::Args& args) {
  auto dir = plugins::GetPluginsDir();
  if (!dir) return Fail(dir.error());
  const std::string& name = args[0];
  // The name becomes part of a path below, so it is validated before it is joined to the plugins
  // directory.
  if (!plugins::ValidatePluginName(name)) return Failf("plugin '{}' is not installed", name);
  std::string path = platform::JoinPath(*dir, name + std::string(data_dir::kPackageExtension));
  if (!platform::PathExists(path)) return Failf("plugin '{}' is not installed", name);
  auto file = platform::MappedFile::Open(path);
  if (!file) return Wrap(file.error(), "failed to read plugin package");
  auto checked = plugins::CheckPackage(file->bytes());
  // Damage is asked about after the check has read the mapped bytes, and it overrides a check that
  // passed. When the check itself failed, its own error is reported below instead.
  if (checked && file->Damaged()) return Fail(file->DamagedError());
  if (!checked) {
    return WrapF(checked.error(), "plugin '{}' does not verify: {}", name,
                 checked.error().Message());
  }
  print(cmd.Out(), pluginInfoText(*checked, path));
  return Ok();
}

}  // namespace torvane::cmd
