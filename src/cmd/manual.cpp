#include "cmd/manual.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "core/data_dir.hpp"
#include "secrets/init.hpp"
#include "version/version.hpp"

namespace torvane::cmd {

namespace {

// "~/.torvane/<parts...>", as users write it.
std::string path(std::initializer_list<std::string_view> parts) {
  // The tilde stays as text and is not expanded. An empty list gives the data directory itself,
  // without a trailing slash, and two parts "a" and "b" add "/a/b".
  std::string out = fmt::format("~/{}", data_dir::kName);
  for (auto p : parts) out += fmt::format("/{}", p);
  return out;
}

cli::ManSection files() {
  using data_dir::kCacheDir;
  // File names follow the data_dir constants, but the modes and the refresh period are plain words
  // that must be kept in step by hand.
  return {"FILES",
          {{path({}), "The program's data directory."},
           {path({data_dir::kConfigFile}), "Settings, among them the secrets' encryption method."},
           {path({data_dir::kPluginsDir}),
            fmt::format("Installed plugin packages (*{}).", data_dir::kPackageExtension)},
           {path({data_dir::kScriptsDir, data_dir::kAliasFile}), "The aliases."},
           {path({kCacheDir, data_dir::kManifestCacheFile}),
            "Manifests of the verified plugin packages."},
           {path({kCacheDir, data_dir::kBinariesDir}), "Verified copies of plugin executables."},
           {path({kCacheDir, data_dir::kTemplateRegistryFile}),
            "The template registry, refreshed after a day."},
           {path({kCacheDir, data_dir::kTemplatesDir}), "Downloaded templates."},
           {path({data_dir::kSecretsDir, data_dir::kSecretsDatabaseFile}),
            "The encrypted secrets (mode 0600, in a directory of mode 0700)."},
           {path({data_dir::kSecretsDir, data_dir::kIdentityFile}),
            "The age key of the age method: back it up, the secrets cannot be read without it."}}};
}

cli::ManSection environment() {
  return {"ENVIRONMENT",
          {{"NO_COLOR", "When set and not empty: no colours, and no full-screen views."},
           {"CLICOLOR", "\"0\" turns colours off, unless CLICOLOR_FORCE asks for them."},
           {"CLICOLOR_FORCE",
            "Anything but \"0\": colours even when standard output is not a terminal."},
           {"SSL_CERT_FILE",
            "A file of CA certificates to trust instead of the system's for HTTPS and STARTTLS."},
           {"TORVANE_REGISTRY_URL",
            "Base address of the template registry (a mirror, an offline copy)."},
           {"TORVANE_CREDITS_URL", "Base address of the credits service."},
           {"TORVANE_PLUGIN_INDEX_URL",
            "Base address of the plugin index (a mirror, a local folder served over HTTP)."},
           {"SSL_CERT_DIR", "A directory of CA certificates to trust, beside SSL_CERT_FILE."},
           {"EDITOR, VISUAL", "The editor of the e-mail composer (VISUAL first)."},
           {"HOME", "Where the .torvane folder lives."},
           {"TMPDIR", "Where the composer's temporary file is written (default /tmp)."},
           {"TERM, COLORTERM", "How many colours the terminal shows."},
           {secrets::kMasterPasswordEnv,
            "The master password of the password method, instead of a prompt. Never passed on to "
            "plugins."}}};
}

}  // namespace

std::string environmentHelp() {
  std::string text = "\n\nEnvironment:\n";
  size_t width = 0;
  const auto section = environment();
  for (const auto& [name, _] : section.entries) width = std::max(width, name.size());
  for (const auto& [name, what] : section.entries) {
    text += fmt::format("  {:<{}}  {}\n", name, width, what);
  }
  text.pop_back();
  return text;
}

// The sections are listed in the order given here, FILES first; members of ManOptions not named
// keep their defaults.
cli::ManOptions manualOptions() {
  return {.source = fmt::format("torvane {}", version::kVersion),
          .sections = {files(), environment()}};
}

}  // namespace torvane::cmd
