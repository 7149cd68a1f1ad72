#include "pack.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/root.hpp"
#include "commands.hpp"
#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "manifest_file.hpp"
#include "platform/fs.hpp"
#include "plugins/installer.hpp"
#include "plugins/signature.hpp"

namespace torvane::tplugin {

namespace {

namespace plugins = torvane::plugins;
namespace platform = torvane::platform;

constexpr std::string_view kLongText = R"(Make and sign a package.

The manifest comes from a file (--manifest) and/or flags; a flag wins over the file. Give either
one executable per platform key (--platform, repeatable) or one executable for every platform
(--single, the older layout). The manifest is checked with torvane's own rules before anything is
written, and a command word that a torvane built-in command would shadow is warned about.

When -o names a directory, the package is written into it as <name>.tplugin, the file name
torvane finds it by.)";

constexpr std::string_view kExample =
    R"(  tplugin pack -k author.pem -o jq.tplugin --manifest jq.toml \
      --platform linux-amd64=dist/jq-linux --platform windows-amd64=dist/jq.exe
  tplugin pack -k author.pem -o plugins/ --name hello --version 1.0.0 --author Me \
      --command 'hello:Say hello:hello [who]' --alias hello=hi --single ./hello)";

Result<plugins::PluginManifest> readManifestFile(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return Fail(text.error());
  return ParseManifestFile(*text, path);
}

// NAME[:DESCRIPTION[:USAGE]]
plugins::Command commandFlag(std::string_view rest) {
  // Cuts the text up to the next colon off the front of `rest`. With no colon left, find returns
  // npos, substr takes everything and `rest` becomes empty, so further calls give empty strings
  // and the optional parts may be left out.
  auto take = [&rest] {
    auto colon = rest.find(':');
    std::string part(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    return part;
  };
  plugins::Command cmd;
  cmd.name = take();
  cmd.description = take();
  // The usage is whatever remains, so it may contain colons while the name and description may
  // not: a:b:c:d gives name a, description b and usage c:d.
  cmd.usage = std::string(rest);
  return cmd;
}

// "LEFT=RIGHT" split at the first "=", or the error `want` names.
Result<std::pair<std::string, std::string>> splitPair(std::string_view flag, const std::string& v,
                                                      std::string_view want) {
  auto eq = v.find('=');
  if (eq == std::string::npos) return Failf("{} {}: want {}", flag, v, want);
  // Later equals signs stay on the right, so linux-amd64=out=1/jq gives the key linux-amd64 and
  // the file out=1/jq. Either side may come out empty; that is not checked here.
  return std::pair{v.substr(0, eq), v.substr(eq + 1)};
}

// Everything `pack` was asked for, before the manifest is put together.
struct PackRequest {
  std::string out;
  std::optional<plugins::PluginManifest> from_file;
  plugins::PluginManifest flags;  // only its text fields are set
  // Unset means that no --command was given and the manifest file's list stands; this differs from
  // a list that is present.
  std::optional<std::vector<plugins::Command>> commands;
  std::vector<std::pair<std::string, std::string>> aliases;
  bool core = false;
  std::optional<plugins::DateTime> created;
  // readFlags fills only the platform payloads; runPack adds the single payload and the merged
  // manifest later.
  PackageContents contents;
  // The path, not the bytes. It is set whenever --single was given, which lets runPack compare it
  // with --platform before reading the file.
  std::optional<std::string> single;
};

// The values of the flags that name files or need checking; plain texts are copied.
Status readFlags(const cli::Command& cmd, PackRequest& r) {
  r.out = cmd.GetString("out");
  r.flags.name = cmd.GetString("name");
  r.flags.version = cmd.GetString("version");
  r.flags.description = cmd.GetString("description");
  r.flags.author = cmd.GetString("author");
  r.flags.build_info.version = cmd.GetString("build-version");
  r.flags.build_info.commit = cmd.GetString("build-commit");
  r.core = cmd.GetBool("core");
  if (cmd.Changed("single")) r.single = cmd.GetString("single");
  for (const auto& v : cmd.GetStringSlice("command")) {
    // The list is created on the first --command, so one such flag is enough to replace all the
    // commands of the manifest file.
    if (!r.commands) r.commands.emplace();
    r.commands->push_back(commandFlag(v));
  }
  for (const auto& v : cmd.GetStringSlice("alias")) {
    auto pair = splitPair("--alias", v, "COMMAND=ALIAS");
    if (!pair) return Fail(pair.error());
    r.aliases.push_back(std::move(*pair));
  }
  for (const auto& v : cmd.GetStringSlice("platform")) {
    auto pair = splitPair("--platform", v, "KEY=FILE");
    if (!pair) return Fail(pair.error());
    auto bytes = platform::ReadFile(pair->second);
    if (!bytes) return Fail(bytes.error());
    // A platform key given twice keeps the executable of the last flag.
    r.contents.payloads[pair->first] = std::move(*bytes);
  }
  if (cmd.Changed("manifest")) {
    auto m = readManifestFile(cmd.GetString("manifest"));
    if (!m) return Fail(m.error());
    r.from_file = std::move(*m);
  }
  if (cmd.Changed("created-at")) {
    auto t = plugins::ParseRFC3339(cmd.GetString("created-at"));
    if (!t) return Fail(t.error());
    r.created = *t;
  }
  return Ok();
}

// The manifest file's values, overridden by the flags.
Result<plugins::PluginManifest> mergeManifest(const PackRequest& r) {
  plugins::PluginManifest m;
  // The file's manifest is the base, or a default one without --manifest, and the steps below
  // change this copy while the request stays as it was.
  if (r.from_file) m = *r.from_file;
  const plugins::PluginManifest& flags = r.flags;
  for (auto [field, flag] :
       {std::pair{&m.name, &flags.name}, std::pair{&m.version, &flags.version},
        std::pair{&m.description, &flags.description}, std::pair{&m.author, &flags.author},
        std::pair{&m.build_info.version, &flags.build_info.version},
        std::pair{&m.build_info.commit, &flags.build_info.commit}}) {
    // An empty flag counts as not given, so a flag can replace a text from the file but cannot
    // blank it.
    if (!flag->empty()) *field = *flag;
  }
  if (r.commands) m.commands = r.commands;
  // The flag can only switch this on; without it the file's value stays.
  if (r.core) m.is_core = true;
  if (r.created) {
    // The first of these that exists is used: --created-at, the file's own time, the current time.
    // A default DateTime in the manifest counts as no time.
    m.created_at = *r.created;
  } else if (!r.from_file || m.created_at == plugins::DateTime{}) {
    m.created_at = plugins::Now();
  }
  // Aliases come after the command list is settled, so they can name a command from either source,
  // and they are added to the aliases it already has. With --alias hello=hi, the command hello
  // gains hi.
  for (const auto& [command, alias] : r.aliases) {
    bool found = false;
    // Gives the loop something to bind to when there are no commands. Both arms are lvalues of one
    // type, so the loop works on the manifest's own list and not on a copy; a temporary here would
    // lose the added aliases.
    std::vector<plugins::Command> none;
    for (auto& cmd : m.commands ? *m.commands : none) {
      if (cmd.name == command) {
        cmd.aliases.push_back(alias);
        found = true;
      }
    }
    if (!found) return Failf("--alias: no command {}", command);
  }
  // ValidateManifest takes a package, so the manifest is put in an otherwise empty one.
  plugins::PluginPackage probe;
  probe.manifest = m;
  if (auto st = plugins::ValidateManifest(probe); !st) {
    return Failf("pack: {}", st.error().Message());
  }
  return m;
}

// Command and alias words a torvane built-in command answers to first.
void warnShadowedWords(const cli::Command& cmd, const plugins::PluginManifest& m) {
  // Here the fallback is a temporary, so the loop runs over a copy, which is enough because
  // nothing is changed.
  for (const auto& c : m.commands ? *m.commands : std::vector<plugins::Command>{}) {
    std::vector<std::string> words = {c.name};
    words.insert(words.end(), c.aliases.begin(), c.aliases.end());
    for (const auto& w : words) {
      if (torvane::cmd::IsBuiltinCommandWord(w)) {
        fmt::print(cmd.Err(),
                   "tplugin: warning: '{}' is a torvane built-in command; the built-in wins\n", w);
      }
    }
  }
}

Status runPack(cli::Command& cmd, const cli::Args& args) {
  if (auto st = NoMoreArgs("pack", args, 0); !st) return st;
  auto key = KeyFromFlag(cmd, "pack: -k KEY.pem is required");
  if (!key) return Fail(key.error());
  PackRequest r;
  if (auto st = readFlags(cmd, r); !st) return st;
  if (r.out.empty()) return Fail(cli::UsageMistake("pack: -o OUT.tplugin is required"));
  if (r.contents.payloads.empty() == !r.single) {
    return Fail("pack: give either --platform KEY=FILE or --single FILE");
  }
  if (r.single) {
    auto bytes = platform::ReadFile(*r.single);
    if (!bytes) return Fail(bytes.error());
    r.contents.payload = std::move(*bytes);
  }
  auto merged = mergeManifest(r);
  if (!merged) return Fail(merged.error());
  plugins::PluginManifest& m = r.contents.manifest;
  m = std::move(*merged);
  plugins::PluginManifest probe = m;
  for (const auto& [platform_key, bytes] : r.contents.payloads) probe.payload_hash[platform_key];
  if (auto st = plugins::CheckManifestRules(probe); !st) {
    return Failf("pack: {}", st.error().Message());
  }
  warnShadowedWords(cmd, m);
  const std::string file_name = m.name + std::string(data_dir::kPackageExtension);
  // A directory as the output: the package is named after the manifest, as torvane finds it.
  if (platform::IsDirectory(r.out)) r.out = platform::JoinPath(r.out, file_name);
  if (platform::BaseName(r.out) != file_name) {
    fmt::print(cmd.Err(), "tplugin: note: torvane finds a package by its name; install it as {}\n",
               file_name);
  }
  auto text = BuildPackage(std::move(r.contents), *key);
  if (!text) return Fail(text.error());
  return platform::WriteFile(r.out, *text, platform::Protection::Shared);
}

}  // namespace

std::unique_ptr<cli::Command> NewPackCommand() {
  auto c = std::make_unique<cli::Command>(
      "pack -k KEY.pem -o OUT.tplugin|DIR (--platform KEY=FILE... | --single FILE) [flags]");
  c->short_text = "Make and sign a plugin package";
  c->long_text = kLongText;
  c->example = kExample;
  c->run = runPack;
  AddKeyFlag(*c);
  // Most flags default to empty, which readFlags and mergeManifest take as "not given"; a visible
  // default here would override the manifest file on every run.
  auto& f = c->Flags();
  f.String("out", "o", "", "the package `FILE`, or a directory to write <name>.tplugin in");
  f.String("manifest", "", "",
           "manifest `FILE` (.toml or .json): name, version, description,\n"
           "author, is_core, created_at, build_info, platforms, commands");
  f.String("name", "", "", "plugin name, which names the package file");
  f.String("version", "", "", "plugin version");
  f.String("description", "", "", "one line about the plugin");
  f.String("author", "", "", "plugin author");
  f.Bool("core", "", false, "a core plugin");
  f.StringArray("command", "", "a command, `NAME[:DESC[:USAGE]]` (repeatable, in order)");
  f.StringArray("alias", "", "another word for a command: `CMD=ALIAS` (repeatable)");
  f.String("created-at", "", "", "creation `TIME`, RFC 3339 (default: now)");
  f.String("build-version", "", "", "version of the build that made the executables");
  f.String("build-commit", "", "", "commit of that build");
  f.StringArray("platform", "",
                "one platform's executable, `KEY=FILE` such as linux-amd64=./a\n"
                "(repeatable)");
  f.String("single", "", "", "one executable `FILE` for every platform (older layout)");
  return c;
}

}  // namespace torvane::tplugin
