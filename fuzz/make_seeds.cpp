// Writes seed inputs that only the program's own writers can make well: signed packages (with
// the fixture signing key the fuzz build trusts), a manifest cache file and passphrase-protected
// age files of small work factors.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "package_writer.hpp"
#include "platform/fs.hpp"
#include "plugins/cache.hpp"
#include "plugins/datetime.hpp"
#include "plugins/manifest.hpp"
#include "secrets/age/age.hpp"
#include "secrets/age/passphrase.hpp"

namespace plugins = torvane::plugins;
namespace tplugin = torvane::tplugin;

namespace {

plugins::PluginManifest Sample(const std::string& name) {
  plugins::PluginManifest m;
  m.name = name;
  m.version = "1.0.0";
  m.description = "Says hello";
  m.author = "Fuzz Seed";
  m.commands = std::vector<plugins::Command>{{name, "Say hello", name + " [who]", {"hi"}}};
  m.created_at = *plugins::ParseRFC3339("2024-05-01T10:20:30Z");
  m.build_info = {"1.0.0", "abc123"};
  return m;
}

bool Write(const std::string& dir, const std::string& name, const std::string& text) {
  if (!torvane::platform::MkdirAll(dir, torvane::platform::Protection::Shared)) return false;
  return static_cast<bool>(
      torvane::platform::WriteFile(dir + "/" + name, text, torvane::platform::Protection::Shared));
}

// age files for the scrypt target's passphrase, one per work factor it accepts.
bool WriteScryptSeeds(const std::string& dir) {
  namespace age = torvane::secrets::age;
  for (int work_factor : {1, 4, 10}) {
    age::ScryptRecipient recipient("password", work_factor);
    auto file = age::Encrypt("{\"secrets\": {}}\n", {&recipient});
    if (!file || !Write(dir, "wf" + std::to_string(work_factor) + ".age", *file)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds <signing key PEM> <corpus root>\n");
    return 2;
  }
  auto key = tplugin::SigningKey::Load(argv[1]);
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().Message().c_str());
    return 1;
  }
  std::string root = argv[2];
  auto multi = tplugin::BuildPackage({Sample("hello"),
                                      {{"linux-amd64",
                                        "\x7f"
                                        "ELF one"},
                                       {"windows-amd64", "MZ two"}},
                                      {}},
                                     *key);
  auto single = tplugin::BuildPackage({Sample("single"), {}, "#!/bin/sh\necho hi\n"}, *key);
  if (!multi || !single) return 1;

  plugins::CacheEntries entries;
  plugins::CachedManifest cached;
  cached.plugin_info.name = "hello";
  cached.plugin_info.version = "1.0.0";
  cached.plugin_info.description = "Says hello";
  cached.plugin_info.author = "Fuzz Seed";
  cached.plugin_info.file_hash = std::string(64, 'a');
  cached.plugin_info.installed_at = *plugins::ParseRFC3339("2024-05-01T10:20:30Z");
  cached.plugin_info.last_verified = *plugins::ParseRFC3339("2024-05-02T10:20:30+02:00");
  cached.plugin_info.commands = Sample("hello").commands;
  cached.file_hash = cached.plugin_info.file_hash;
  cached.cached_at = cached.plugin_info.last_verified;
  entries["hello"] = cached;
  entries["other"] = cached;
  entries["other"].plugin_info.commands = std::nullopt;

  bool ok = Write(root + "/package", "multi.tplugin", *multi) &&
            Write(root + "/package", "single.tplugin", *single) &&
            Write(root + "/package_check", "multi.tplugin", *multi) &&
            Write(root + "/package_check", "single.tplugin", *single) &&
            WriteScryptSeeds(root + "/scrypt") &&
            Write(root + "/cache", "manifests.json", plugins::SerializeCache(entries));
  return ok ? 0 : 1;
}
