// tplugin: makes, signs and checks torvane plugin packages.
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/root.hpp"
#include "core/data_dir.hpp"
#include "core/toml.hpp"
#include "json/json.hpp"
#include "package_writer.hpp"
#include "platform/fs.hpp"
#include "platform/staged_file.hpp"
#include "plugins/crypto.hpp"
#include "plugins/index.hpp"
#include "plugins/installer.hpp"
#include "plugins/signature.hpp"

namespace {

using torvane::Error;
using torvane::Fail;
using torvane::Failf;
using torvane::Result;
using torvane::Status;
namespace plugins = torvane::plugins;
namespace platform = torvane::platform;
namespace data_dir = torvane::data_dir;
using torvane::tplugin::SigningKey;

constexpr std::string_view kUsage = R"(tplugin - make, sign and check torvane plugin packages

Usage:
  tplugin keygen -o KEY.pem [--force]
      Write a new Ed25519 signing key (PKCS#8 PEM, mode 0600) and print its public key.
  tplugin pubkey -k KEY.pem
      Print the public key (64 hex digits): the value of TORVANE_PLUGIN_PUBLIC_KEY.
  tplugin pack -k KEY.pem -o OUT.tplugin|DIR [manifest] (--platform KEY=FILE... | --single FILE)
      Make and sign a package. Manifest from a file and/or flags (flags win):
        --manifest FILE.toml|FILE.json   name, version, description, author, is_core,
                                         created_at, build_info, platforms, commands
        --name N --version V --description D --author A --core
        --command NAME[:DESCRIPTION[:USAGE]]   (repeatable; in order)
        --alias COMMAND=ALIAS                  (repeatable)
        --created-at RFC3339 (default: now)  --build-version V  --build-commit C
      --platform KEY=FILE   one executable per platform key, e.g. linux-amd64=./hello
      --single FILE         one executable for every platform (older layout)
  tplugin verify (-k KEY.pem | --pubkey HEX) FILE.tplugin
      Check the signature, the hashes and the manifest rules; print a summary.
  tplugin index -k KEY.pem --base-url URL -o DIR PACKAGE.tplugin...
      Verify the packages, copy them into DIR as NAME-VERSION.tplugin and write DIR/index.json
      (name, version, description, author, url, sha256, size) and its signature index.json.sig.
  tplugin sign -k KEY.pem FILE
      Write FILE.sig: the signature over FILE's exact bytes (128 hex digits and a line end),
      as a signed template registry carries.
)";

struct Args {
  std::vector<std::string> words;
  size_t i = 0;
  bool More() const { return i < words.size(); }
  const std::string& Next() { return words[i++]; }
};

Result<std::string> value(Args& a, const std::string& flag) {
  if (!a.More()) return Failf("flag {} needs a value", flag);
  return a.Next();
}

Status writeNewFile(const std::string& path, std::string_view data, unsigned mode, bool force) {
  // Always through a fresh file created with `mode`: truncating an old one would put a private
  // key into an inode whose mode, and whose open descriptors, someone else chose; and a key cut
  // short by a full disk never appears under the final name.
  auto staged = platform::StagedFile::Write(path, data, mode);
  if (!staged) return Fail(staged.error());
  return force ? staged->Commit() : staged->CommitNew();
}

Status keygen(Args& a) {
  std::string out;
  bool force = false;
  while (a.More()) {
    std::string f = a.Next();
    if (f == "-o" || f == "--out") {
      auto v = value(a, f);
      if (!v) return Fail(v.error());
      out = *v;
    } else if (f == "--force") {
      force = true;
    } else {
      return Failf("keygen: unknown argument {}", f);
    }
  }
  if (out.empty()) return Fail("keygen: -o KEY.pem is required");
  auto key = SigningKey::Generate();
  if (!key) return Fail(key.error());
  auto pem = key->PrivatePem();
  if (!pem) return Fail(pem.error());
  if (auto st = writeNewFile(out, *pem, 0600, force); !st) return st;
  std::printf("%s\n", plugins::HexEncode(key->PublicKey()).c_str());
  return torvane::Ok();
}

Result<SigningKey> keyFlag(Args& a, const std::string& flag) {
  auto v = value(a, flag);
  if (!v) return Fail(v.error());
  return SigningKey::Load(*v);
}

Status pubkey(Args& a) {
  std::optional<SigningKey> key;
  while (a.More()) {
    std::string f = a.Next();
    if (f != "-k" && f != "--key") return Failf("pubkey: unknown argument {}", f);
    auto k = keyFlag(a, f);
    if (!k) return Fail(k.error());
    key.emplace(std::move(*k));
  }
  if (!key) return Fail("pubkey: -k KEY.pem is required");
  std::printf("%s\n", plugins::HexEncode(key->PublicKey()).c_str());
  return torvane::Ok();
}

// A manifest file: JSON read by the package reading rules, or TOML with the same keys.
Result<plugins::PluginManifest> readManifestFile(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return Fail(text.error());
  std::string json_text;
  if (path.ends_with(".json")) {
    json_text = *text;
  } else {
    try {
      toml::table t = toml::parse(*text, path);
      // created_at may be a TOML date-time or a string; either way it is kept as written.
      if (auto dt = t["created_at"].as_date_time()) {
        std::ostringstream s;
        s << *dt;
        t.insert_or_assign("created_at", s.str());
      }
      std::ostringstream s;
      s << toml::json_formatter{t};
      json_text = s.str();
    } catch (const toml::parse_error& e) {
      return Failf("{}: {}", path, e.description());
    }
  }
  auto pkg = plugins::UnmarshalPackage("{\"manifest\":" + json_text + "}");
  if (!pkg) return Failf("{}: {}", path, pkg.error().Message());
  return pkg->manifest;
}

// Everything `pack` was asked for, before the manifest is put together.
struct PackRequest {
  std::optional<SigningKey> key;
  std::string out;
  std::optional<plugins::PluginManifest> from_file;
  plugins::PluginManifest flags;  // only its text fields are set
  std::optional<std::vector<plugins::Command>> commands;
  std::vector<std::pair<std::string, std::string>> aliases;
  bool core = false;
  std::optional<plugins::DateTime> created;
  torvane::tplugin::PackageContents contents;
  std::optional<std::string> single;
};

// NAME[:DESCRIPTION[:USAGE]]
plugins::Command commandFlag(std::string_view rest) {
  auto take = [&rest] {
    auto colon = rest.find(':');
    std::string part(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    return part;
  };
  plugins::Command cmd;
  cmd.name = take();
  cmd.description = take();
  cmd.usage = std::string(rest);
  return cmd;
}

// One flag that takes a value.
Status packFlag(const std::string& f, const std::string& v, PackRequest& r) {
  if (f == "-o" || f == "--out") {
    r.out = v;
  } else if (f == "--name") {
    r.flags.name = v;
  } else if (f == "--version") {
    r.flags.version = v;
  } else if (f == "--description") {
    r.flags.description = v;
  } else if (f == "--author") {
    r.flags.author = v;
  } else if (f == "--build-version") {
    r.flags.build_info.version = v;
  } else if (f == "--build-commit") {
    r.flags.build_info.commit = v;
  } else if (f == "--manifest") {
    auto m = readManifestFile(v);
    if (!m) return Fail(m.error());
    r.from_file = std::move(*m);
  } else if (f == "--created-at") {
    auto t = plugins::ParseRFC3339(v);
    if (!t) return Fail(t.error());
    r.created = *t;
  } else if (f == "--command") {
    if (!r.commands) r.commands.emplace();
    r.commands.value().push_back(commandFlag(v));
  } else if (f == "--alias") {
    auto eq = v.find('=');
    if (eq == std::string::npos) return Failf("--alias {}: want COMMAND=ALIAS", v);
    r.aliases.emplace_back(v.substr(0, eq), v.substr(eq + 1));
  } else if (f == "--platform") {
    auto eq = v.find('=');
    if (eq == std::string::npos) return Failf("--platform {}: want KEY=FILE", v);
    auto bytes = platform::ReadFile(v.substr(eq + 1));
    if (!bytes) return Fail(bytes.error());
    r.contents.payloads[v.substr(0, eq)] = std::move(*bytes);
  } else if (f == "--single") {
    r.single = v;
  } else {
    return Failf("pack: unknown argument {}", f);
  }
  return torvane::Ok();
}

Status parsePack(Args& a, PackRequest& r) {
  while (a.More()) {
    std::string f = a.Next();
    if (f == "-k" || f == "--key") {
      auto k = keyFlag(a, f);
      if (!k) return Fail(k.error());
      r.key.emplace(std::move(*k));
    } else if (f == "--core") {
      r.core = true;
    } else {
      auto v = value(a, f);
      if (!v) return Fail(v.error());
      if (auto st = packFlag(f, *v, r); !st) return st;
    }
  }
  return torvane::Ok();
}

// The manifest file's values, overridden by the flags.
Result<plugins::PluginManifest> mergeManifest(const PackRequest& r) {
  plugins::PluginManifest m;
  if (r.from_file) m = *r.from_file;
  const plugins::PluginManifest& flags = r.flags;
  for (auto [field, flag] :
       {std::pair{&m.name, &flags.name}, std::pair{&m.version, &flags.version},
        std::pair{&m.description, &flags.description}, std::pair{&m.author, &flags.author},
        std::pair{&m.build_info.version, &flags.build_info.version},
        std::pair{&m.build_info.commit, &flags.build_info.commit}}) {
    if (!flag->empty()) *field = *flag;
  }
  if (r.commands) m.commands = r.commands;
  if (r.core) m.is_core = true;
  if (r.created) {
    m.created_at = *r.created;
  } else if (!r.from_file || m.created_at == plugins::DateTime{}) {
    m.created_at = plugins::Now();
  }
  for (const auto& [command, alias] : r.aliases) {
    bool found = false;
    std::vector<plugins::Command> none;
    for (auto& cmd : m.commands ? *m.commands : none) {
      if (cmd.name == command) {
        cmd.aliases.push_back(alias);
        found = true;
      }
    }
    if (!found) return Failf("--alias: no command {}", command);
  }
  plugins::PluginPackage probe;
  probe.manifest = m;
  if (auto st = plugins::ValidateManifest(probe); !st) {
    return Failf("pack: {}", st.error().Message());
  }
  return m;
}

Status pack(Args& a) {
  PackRequest r;
  if (auto st = parsePack(a, r); !st) return st;
  if (!r.key) return Fail("pack: -k KEY.pem is required");
  if (r.out.empty()) return Fail("pack: -o OUT.tplugin is required");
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
  for (const auto& [key, bytes] : r.contents.payloads) probe.payload_hash[key];
  if (auto st = plugins::CheckManifestRules(probe); !st) {
    return Failf("pack: {}", st.error().Message());
  }
  for (const auto& c : m.commands ? *m.commands : std::vector<plugins::Command>{}) {
    std::vector<std::string> words = {c.name};
    words.insert(words.end(), c.aliases.begin(), c.aliases.end());
    for (const auto& w : words) {
      if (torvane::cmd::IsBuiltinCommandWord(w)) {
        std::fprintf(stderr,
                     "tplugin: warning: '%s' is a torvane built-in command; the built-in wins\n",
                     w.c_str());
      }
    }
  }
  // A directory as the output: the package is named after the manifest, as torvane finds it.
  if (platform::IsDirectory(r.out)) {
    r.out = platform::JoinPath(r.out, m.name + std::string(data_dir::kPackageExtension));
  }
  if (platform::BaseName(r.out) != m.name + std::string(data_dir::kPackageExtension)) {
    std::fprintf(stderr,
                 "tplugin: note: torvane finds a package by its name; install it as %s.tplugin\n",
                 m.name.c_str());
  }
  auto text = torvane::tplugin::BuildPackage(std::move(r.contents), *r.key);
  if (!text) return Fail(text.error());
  return platform::WriteFile(r.out, *text, 0644);
}

// What `verify` prints about a package that passed.
void printSummary(const plugins::PluginPackage& pkg) {
  const auto& m = pkg.manifest;
  std::printf("OK %s %s by %s\n", m.name.c_str(), m.version.c_str(), m.author.c_str());
  if (pkg.MultiPlatform()) {
    for (const auto& [key, payload] : pkg.payloads) {
      std::printf("  %-16s %10zu bytes  sha256 %s\n", key.c_str(), payload.size(),
                  m.payload_hash.at(key).c_str());
    }
  } else {
    std::printf("  %-16s %10zu bytes  sha256 %s\n", "(all)", pkg.payload.size(),
                m.payload_hash_legacy.c_str());
  }
  if (m.commands) {
    for (const auto& cmd : *m.commands) std::printf("  command %s\n", cmd.name.c_str());
  }
}

Status verify(Args& a) {
  std::string public_key;
  std::string file;
  while (a.More()) {
    std::string f = a.Next();
    if (f == "-k" || f == "--key") {
      auto k = keyFlag(a, f);
      if (!k) return Fail(k.error());
      public_key = k->PublicKey();
    } else if (f == "--pubkey") {
      auto v = value(a, f);
      if (!v) return Fail(v.error());
      auto k = plugins::DecodePublicKey(*v);
      if (!k) return Fail(k.error());
      public_key = *k;
    } else if (file.empty()) {
      file = f;
    } else {
      return Failf("verify: unknown argument {}", f);
    }
  }
  if (public_key.empty() || file.empty())
    return Fail("verify: a key and a package file are required");
  auto bytes = platform::ReadFile(file);
  if (!bytes) return Fail(bytes.error());
  auto pkg = plugins::ExtractPackageWithKey(*bytes, public_key);
  if (!pkg) return Fail(pkg.error());
  if (auto st = plugins::ValidateManifest(*pkg); !st) return Fail(st.error());
  if (auto st = plugins::CheckManifestRules(pkg->manifest); !st) return Fail(st.error());
  printSummary(*pkg);
  return torvane::Ok();
}

// Writes `<dir>/index.json` for `packages` (each verified with the signing key's public key and
// copied into `dir` as <name>-<version>.tplugin) and `<dir>/index.json.sig`.
Status index(Args& a) {
  std::optional<SigningKey> key;
  std::string base_url;
  std::string out_dir;
  std::vector<std::string> packages;
  while (a.More()) {
    std::string f = a.Next();
    if (f == "-k" || f == "--key") {
      auto k = keyFlag(a, f);
      if (!k) return Fail(k.error());
      key.emplace(std::move(*k));
    } else if (f == "--base-url") {
      auto v = value(a, f);
      if (!v) return Fail(v.error());
      base_url = *v;
    } else if (f == "-o" || f == "--out") {
      auto v = value(a, f);
      if (!v) return Fail(v.error());
      out_dir = *v;
    } else if (f.starts_with("-")) {
      return Failf("index: unknown argument {}", f);
    } else {
      packages.push_back(f);
    }
  }
  if (!key || base_url.empty() || out_dir.empty() || packages.empty()) {
    return Fail("index: --key, --base-url, -o DIR and at least one package are required");
  }
  while (base_url.ends_with("/")) base_url.pop_back();
  if (auto st = platform::MkdirAll(out_dir, 0755); !st) return st;
  std::vector<plugins::IndexEntry> entries;
  for (const auto& path : packages) {
    auto bytes = platform::ReadFile(path);
    if (!bytes) return Fail(bytes.error());
    auto pkg = plugins::ExtractPackageWithKey(*bytes, key->PublicKey());
    if (!pkg) return Failf("{}: {}", path, pkg.error().Message());
    if (auto st = plugins::ValidateManifest(*pkg); !st) {
      return Failf("{}: {}", path, st.error().Message());
    }
    const plugins::PluginManifest& m = pkg->manifest;
    if (auto st = plugins::CheckManifestRules(m); !st) {
      return Failf("{}: {}", path, st.error().Message());
    }
    std::string file = m.name + "-" + m.version + std::string(data_dir::kPackageExtension);
    if (auto st = plugins::ValidatePluginName(file); !st) {
      return Failf("{}: version {} cannot name a file", path, m.version);
    }
    if (auto st = platform::WriteFile(platform::JoinPath(out_dir, file), *bytes, 0644); !st) {
      return st;
    }
    entries.push_back({m.name, m.version, m.description, m.author, base_url + "/" + file,
                       plugins::Sha256Hex(*bytes), static_cast<int64_t>(bytes->size())});
  }
  std::string text = plugins::WriteIndex(entries);
  if (auto parsed = plugins::ParseIndex(text); !parsed) return Fail(parsed.error());
  auto sig = key->Sign(text);
  if (!sig) return Fail(sig.error());
  if (auto st = platform::WriteFile(platform::JoinPath(out_dir, plugins::kIndexFile), text, 0644);
      !st) {
    return st;
  }
  return platform::WriteFile(platform::JoinPath(out_dir, plugins::kIndexSignatureFile),
                             plugins::SignatureFileText(*sig), 0644);
}

// Writes `<file>.sig`: the detached signature a signed index or template registry carries.
Status sign(Args& a) {
  std::optional<SigningKey> key;
  std::string file;
  while (a.More()) {
    std::string f = a.Next();
    if (f == "-k" || f == "--key") {
      auto k = keyFlag(a, f);
      if (!k) return Fail(k.error());
      key.emplace(std::move(*k));
    } else if (file.empty() && !f.starts_with("-")) {
      file = f;
    } else {
      return Failf("sign: unknown argument {}", f);
    }
  }
  if (!key || file.empty()) return Fail("sign: -k KEY.pem and a file are required");
  auto bytes = platform::ReadFile(file);
  if (!bytes) return Fail(bytes.error());
  auto sig = key->Sign(*bytes);
  if (!sig) return Fail(sig.error());
  return platform::WriteFile(file + ".sig", plugins::SignatureFileText(*sig), 0644);
}

}  // namespace

int main(int argc, char** argv) {
  Args a{{argv + 1, argv + argc}, 0};
  if (!a.More() || a.words[0] == "-h" || a.words[0] == "--help" || a.words[0] == "help") {
    std::fwrite(kUsage.data(), 1, kUsage.size(), a.More() ? stdout : stderr);
    return a.More() ? 0 : 2;
  }
  std::string cmd = a.Next();
  Status st = cmd == "keygen"   ? keygen(a)
              : cmd == "pubkey" ? pubkey(a)
              : cmd == "pack"   ? pack(a)
              : cmd == "verify" ? verify(a)
              : cmd == "index"  ? index(a)
              : cmd == "sign"   ? sign(a)
                                : Failf("unknown command {} (see tplugin --help)", cmd);
  if (!st) {
    std::fprintf(stderr, "tplugin: %s\n", st.error().Message().c_str());
    return 1;
  }
  return 0;
}
