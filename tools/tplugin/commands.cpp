/*
 * Builds the tplugin command tree and carries out its subcommands for making keys, checking
 * packages, signing files and publishing a plugin index; the pack command comes from pack.hpp. A
 * builder sets up the texts and flags of a command and hands it a run function, which checks its
 * arguments, loads the key, does its work and reports a failure through Status. Publishing an
 * index is the longest path: packages are verified in memory, merged with the entries already
 * published, and written to disk only after that. The order there matters: packages first, then
 * the index, then its signature, and last the removal of superseded files.
 */
#include "commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "core/rfc3339.hpp"
#include "pack.hpp"
#include "platform/fs.hpp"
#include "platform/staged_file.hpp"
#include "plugins/index.hpp"
#include "plugins/installer.hpp"
#include "plugins/signature.hpp"
#include "trust/crypto.hpp"
#include "trust/keys.hpp"
#include "trust/signature.hpp"

namespace torvane::tplugin {

namespace {

namespace plugins = torvane::plugins;
namespace platform = torvane::platform;

constexpr std::string_view kRootText =
    R"(tplugin makes, signs and checks torvane plugin packages. A plugin is one signed package file,
<name>.tplugin, in ~/.torvane/plugins. torvane runs only packages signed by a key it was built
with: TORVANE_PLUGIN_PUBLIC_KEY, the 64 hex digits that `tplugin pubkey` prints.)";

Status writeNewFile(const std::string& path, std::string_view data, platform::Protection protection,
                    bool force) {
  // Always through a fresh file created with `protection`: truncating an old one would put a
  // private key into an inode whose mode, and whose open descriptors, someone else chose; and a key
  // cut short by a full disk never appears under the final name.
  auto staged = platform::StagedFile::Write(path, data, protection);
  if (!staged) return Fail(staged.error());
  // Whether an old file may be replaced is settled by the kind of commit, not by an existence
  // check beforehand, so there is no gap between a check and the write.
  return force ? staged->Commit() : staged->CommitNew();
}

// The key exists only in memory until writeNewFile succeeds. The public key is printed after that,
// so a key that was printed also has its private half on disk.
Status runKeygen(cli::Command& cmd, const cli::Args& args) {
  if (auto st = NoMoreArgs("keygen", args, 0); !st) return st;
  std::string out = cmd.GetString("out");
  if (out.empty()) return Fail(cli::UsageMistake("keygen: -o KEY.pem is required"));
  auto key = SigningKey::Generate();
  if (!key) return Fail(key.error());
  auto pem = key->PrivatePem();
  if (!pem) return Fail(pem.error());
  // Private protection, because this file holds the secret key; the index, packages and signatures
  // written below are Shared.
  if (auto st = writeNewFile(out, *pem, platform::Protection::Private, cmd.GetBool("force")); !st) {
    return st;
  }
  fmt::print(cmd.Out(), "{}\n", trust::HexEncode(key->PublicKey()));
  return Ok();
}

Status runPubkey(cli::Command& cmd, const cli::Args& args) {
  if (auto st = NoMoreArgs("pubkey", args, 0); !st) return st;
  auto key = KeyFromFlag(cmd, "pubkey: -k KEY.pem is required");
  if (!key) return Fail(key.error());
  fmt::print(cmd.Out(), "{}\n", trust::HexEncode(key->PublicKey()));
  return Ok();
}

// The public key `verify` checks with: from the private key file or given as hex.
Result<std::string> verifyKey(const cli::Command& cmd) {
  // Tests whether the flags were given, not what they hold. Without this check --pubkey would
  // silently win over -k, as it is looked at first. The caller has already made sure that at least
  // one of the two is there.
  if (cmd.Changed("key") && cmd.Changed("pubkey")) {
    return Fail(cli::UsageMistake("verify: give either -k KEY.pem or --pubkey HEX, not both"));
  }
  if (cmd.Changed("pubkey")) return trust::DecodePublicKey(cmd.GetString("pubkey"));
  auto key = KeyFromFlag(cmd, "");
  if (!key) return Fail(key.error());
  return key->PublicKey();
}

// What `verify` prints about a package that passed.
void printSummary(std::FILE* out, const plugins::PluginPackage& pkg) {
  const auto& m = pkg.manifest;
  fmt::print(out, "OK {} {} by {}\n", m.name, m.version, m.author);
  // A package holds either one payload per platform, with hashes looked up under the same keys, or
  // a single payload for all platforms with one legacy hash. Each payload key therefore needs its
  // entry in payload_hash.
  if (pkg.MultiPlatform()) {
    for (const auto& [key, payload] : pkg.payloads) {
      fmt::print(out, "  {:<16} {:>10} bytes  sha256 {}\n", key, payload.size(),
                 m.payload_hash.at(key));
    }
  } else {
    fmt::print(out, "  {:<16} {:>10} bytes  sha256 {}\n", "(all)", pkg.payload.size(),
               m.payload_hash_legacy);
  }
  // The command list is optional in a manifest, so it is tested before it is dereferenced.
  if (m.commands) {
    for (const auto& c : *m.commands) fmt::print(out, "  command {}\n", c.name);
  }
}

// The checks run from the outside in: the package is opened with the public key, then its manifest
// is validated, then the manifest rules are applied. The "OK" line is printed after the last of
// them, so a package that fails any step prints no summary.
Status runVerify(cli::Command& cmd, const cli::Args& args) {
  if (auto st = NoMoreArgs("verify", args, 1); !st) return st;
  if ((!cmd.Changed("key") && !cmd.Changed("pubkey")) || args.empty()) {
    return Fail(cli::UsageMistake("verify: a key and a package file are required"));
  }
  auto public_key = verifyKey(cmd);
  if (!public_key) return Fail(public_key.error());
  auto bytes = platform::ReadFile(args[0]);
  if (!bytes) return Fail(bytes.error());
  auto pkg = plugins::ExtractPackageWithKey(*bytes, *public_key);
  if (!pkg) return Fail(pkg.error());
  if (auto st = plugins::ValidateManifest(*pkg); !st) return Fail(st.error());
  if (auto st = plugins::CheckManifestRules(pkg->manifest); !st) return Fail(st.error());
  printSummary(cmd.Out(), *pkg);
  return Ok();
}

// A package of `index`, verified, with the file name it is published under.
struct VerifiedPackage {
  plugins::IndexEntry entry;
  std::string file;  // <name>-<version>.tplugin
  std::string bytes;
};

// One package of `index`, verified with the signing key's own public key.
Result<VerifiedPackage> indexPackage(const std::string& path, const SigningKey& key,
                                     const std::string& base_url) {
  auto bytes = platform::ReadFile(path);
  if (!bytes) return Fail(bytes.error());
  // The public half of the index key is used here, so a package signed with a different key cannot
  // go into this index.
  auto pkg = plugins::ExtractPackageWithKey(*bytes, key.PublicKey());
  // Several packages are handled in one run, so the path is put in front of the message to tell
  // which one failed.
  if (!pkg) return Failf("{}: {}", path, pkg.error().Message());
  if (auto st = plugins::ValidateManifest(*pkg); !st) {
    return Failf("{}: {}", path, st.error().Message());
  }
  const plugins::PluginManifest& m = pkg->manifest;
  if (auto st = plugins::CheckManifestRules(m); !st) {
    return Failf("{}: {}", path, st.error().Message());
  }
  // Name jq with version 1.7.1 gives jq-1.7.1.tplugin. The version thereby becomes part of a path
  // in the output directory and of a URL, which is why the complete file name is checked and not
  // just the plugin name.
  std::string file = m.name + "-" + m.version + std::string(data_dir::kPackageExtension);
  if (auto st = plugins::ValidatePluginName(file); !st) {
    return Failf("{}: version {} cannot name a file", path, m.version);
  }
  // The values are positional and must follow the field order of IndexEntry. Hash and size are
  // taken over the whole package as read, and the URL relies on runIndex having stripped trailing
  // slashes from base_url.
  plugins::IndexEntry entry{m.name,
                            m.version,
                            m.description,
                            m.author,
                            base_url + "/" + file,
                            trust::Sha256Hex(*bytes),
                            static_cast<int64_t>(bytes->size()),
                            {}};
  // Names and aliases go into one flat list: a command "query" with alias "q" adds both "query"
  // and "q". A manifest without commands leaves the list empty.
  for (const auto& c : m.commands.value_or(std::vector<plugins::Command>{})) {
    entry.commands.push_back(c.name);
    entry.commands.insert(entry.commands.end(), c.aliases.begin(), c.aliases.end());
  }
  // Moving the bytes is possible only now, since the hash and the size above were computed from
  // them.
  return VerifiedPackage{std::move(entry), std::move(file), std::move(*bytes)};
}

// "30d", "12h", "45m" or a bare number of days: how long a new index stays valid.
Result<std::chrono::seconds> parseExpiry(std::string_view text) {
  // "12h" sets the unit to 3600 and leaves "12", which gives 43200 seconds; a bare "30" keeps the
  // unit of a day and gives 2592000. A lone "d" leaves no digits and is refused, as are zero,
  // signs and spaces.
  std::string_view digits = text;
  int64_t unit = 86400;
  if (!digits.empty() && (digits.back() == 'd' || digits.back() == 'h' || digits.back() == 'm')) {
    unit = digits.back() == 'd' ? 86400 : digits.back() == 'h' ? 3600 : 60;
    digits.remove_suffix(1);
  }
  int64_t n = 0;
  // With at most six digits, the longest time accepted is 999999 days, or 86399913600 seconds,
  // which fits easily in 64 bits.
  bool ok = !digits.empty() && digits.size() <= 6;
  for (char c : digits) {
    ok = ok && c >= '0' && c <= '9';
    n = n * 10 + (c - '0');
  }
  if (!ok || n == 0) {
    return Failf(
        "index: --expires {:?}: want a positive number of days, or of hours or minutes "
        "with h or m (30d, 12h, 45m)",
        std::string(text));
  }
  return std::chrono::seconds(n * unit);
}

// The time now in UTC, to the nanosecond: indexes made one after the other stay in order.
plugins::DateTime utcNow() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // Rounds down, where duration_cast would round towards zero, so the nanoseconds left over are
  // not negative even for a clock set before 1970.
  auto secs = std::chrono::floor<std::chrono::seconds>(now);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs);
  return rfc3339::FromUnix(secs.count(), static_cast<int>(nanos.count()), 0);
}

// The entries already published in `out_dir`; none when it holds no index yet.
Result<std::vector<plugins::IndexEntry>> publishedEntries(const std::string& out_dir) {
  std::string path = platform::JoinPath(out_dir, plugins::kIndexFile);
  // A missing index is the normal first run and gives an empty list. One that exists but cannot be
  // read or parsed is an error, because going on with an empty list would drop its entries.
  if (!platform::PathExists(path)) return std::vector<plugins::IndexEntry>();
  auto text = platform::ReadFile(path);
  // A read error is wrapped in the result type of the parser, so both kinds of failure reach the
  // single message below.
  auto index = text ? plugins::ParseIndex(*text) : Result<plugins::PluginIndex>(Fail(text.error()));
  if (!index) {
    return Fail(
        Error(fmt::format("index: {} cannot be merged with: {}", path, index.error().Message()))
            .WithHint("give --replace to write an index of the given packages only"));
  }
  return std::move(index->plugins);
}

// Merges `fresh` into `published` by name: a newer version replaces the entry, a new name is
// added at the end, nothing is dropped. The lines say what changed. An older version than the
// one published is refused: it would take the newer one out of the index.
Result<std::vector<std::string>> mergeEntries(std::vector<plugins::IndexEntry>& published,
                                              std::vector<plugins::IndexEntry> fresh,
                                              std::vector<std::string>& superseded_files) {
  std::vector<std::string> changes;
  for (auto& e : fresh) {
    // The search runs over the growing list, so it also finds packages added in this run. Given jq
    // 1.0 and then jq 1.1, the first is added and the second updates it; in the opposite order the
    // second is refused as older.
    auto it = std::find_if(published.begin(), published.end(),
                           [&](const plugins::IndexEntry& p) { return p.name == e.name; });
    if (it == published.end()) {
      changes.push_back(fmt::format("added {} {}", e.name, e.version));
      published.push_back(std::move(e));
      continue;
    }
    int order = plugins::CompareVersions(e.version, it->version);
    // By now earlier packages may already have changed `published`, so a caller has to discard the
    // list when this fails.
    if (order < 0) {
      return Fail(Error(fmt::format("index: {} {} is older than {} {} in the index; nothing was "
                                    "written",
                                    e.name, e.version, it->name, it->version))
                      .WithHint("give --replace to write an index of the given packages only"));
    }
    // The line is built before the entry is overwritten, because it needs the old version as well
    // as the new one.
    changes.push_back(order == 0
                          ? fmt::format("replaced {} {}", e.name, e.version)
                          : fmt::format("updated {} {} -> {}", e.name, it->version, e.version));
    // Only a newer version leaves an old file behind. With an equal version the new package has
    // taken over the same file name, and listing it here would have the caller delete what it has
    // just copied. The name has to be read before the old entry is replaced.
    if (order > 0) superseded_files.push_back(platform::BaseName(it->url));
    *it = std::move(e);
  }
  return changes;
}

// Writes `<dir>/index.json` for the packages and `<dir>/index.json.sig`.
Status runIndex(cli::Command& cmd, const cli::Args& packages) {
  std::string base_url = cmd.GetString("base-url");
  std::string out_dir = cmd.GetString("out");
  const char* missing = "index: --key, --base-url, -o DIR and at least one package are required";
  if (base_url.empty() || out_dir.empty() || packages.empty())
    return Fail(cli::UsageMistake(missing));
  // Parsed before the key is loaded and before the directory is made, so a mistyped --expires
  // touches nothing.
  auto valid_for = parseExpiry(cmd.GetString("expires"));
  if (!valid_for) return Fail(cli::UsageMistake(valid_for.error().Message()));
  auto key = KeyFromFlag(cmd, missing);
  if (!key) return Fail(key.error());
  while (base_url.ends_with("/")) base_url.pop_back();
  if (auto st = platform::MkdirAll(out_dir, platform::Protection::Shared); !st) return st;
  const bool replace = cmd.GetBool("replace");
  // With --replace the old index is not even read, so one that no longer parses does not stand in
  // the way.
  auto published =
      replace ? Result<std::vector<plugins::IndexEntry>>(std::vector<plugins::IndexEntry>())
              : publishedEntries(out_dir);
  if (!published) return Fail(published.error());
  std::vector<VerifiedPackage> verified;
  std::vector<plugins::IndexEntry> fresh;
  // Every package is verified before the first one is copied, so one bad package stops the run
  // with no package files written.
  for (const auto& path : packages) {
    auto p = indexPackage(path, *key, base_url);
    if (!p) return Fail(p.error());
    // Copied, because the package moves as a whole into `verified` on the next line while the
    // merge consumes `fresh`.
    fresh.push_back(p->entry);
    verified.push_back(std::move(*p));
  }
  std::vector<plugins::IndexEntry> entries = std::move(*published);
  std::vector<std::string> superseded;
  auto changes = mergeEntries(entries, std::move(fresh), superseded);
  if (!changes) return Fail(changes.error());
  // Copied only once the merge is known to succeed, so a refusal leaves the folder as it was.
  for (const auto& p : verified) {
    // Writes the bytes that were verified and hashed, not a second read of the source file, so the
    // published file matches the sha256 in the index.
    auto st = platform::WriteFile(platform::JoinPath(out_dir, p.file), p.bytes,
                                  platform::Protection::Shared);
    if (!st) return st;
  }
  plugins::IndexValidity validity{utcNow(), {}};
  // The lifetime is added in whole seconds and the nanoseconds are carried over, so "30d" ends
  // exactly 2592000 seconds after generated_at.
  validity.expires =
      rfc3339::FromUnix(rfc3339::UnixSeconds(validity.generated_at) + valid_for->count(),
                        validity.generated_at.nanos, 0);
  std::string text = plugins::WriteIndex(entries, validity);
  // Reads the new text back with the parser that merging uses, so an index it would reject is
  // neither signed nor written.
  if (auto parsed = plugins::ParseIndex(text); !parsed) return Fail(parsed.error());
  auto sig = key->Sign(text);
  if (!sig) return Fail(sig.error());
  // The packages are already in place, so the index does not name a new file that has yet to be
  // copied. The text must be written exactly as it was signed, since the signature covers its
  // bytes.
  if (auto st = platform::WriteFile(platform::JoinPath(out_dir, plugins::kIndexFile), text,
                                    platform::Protection::Shared);
      !st) {
    return st;
  }
  if (auto st = platform::WriteFile(platform::JoinPath(out_dir, plugins::kIndexSignatureFile),
                                    trust::SignatureFileText(*sig), platform::Protection::Shared);
      !st) {
    return st;
  }
  // Old versions' files go once the index no longer names them, unless they are to stay
  // downloadable for those who pinned them.
  if (!cmd.GetBool("keep-versions")) {
    // With --replace the merge starts from an empty list, so files of earlier indexes are not
    // listed here and stay in the directory.
    for (const auto& file : superseded) {
      std::string path = platform::JoinPath(out_dir, file);
      // The name comes from a URL in the index, so only names with the package extension are
      // considered. A failed removal is ignored: the new index is already published and a leftover
      // file does not change it.
      if (file.ends_with(data_dir::kPackageExtension) && platform::PathExists(path)) {
        (void)platform::RemoveFile(path);
      }
    }
  }
  std::string report;
  for (const auto& line : *changes) report += line + "\n";
  // Counts all entries of the merged index, not just those changed in this run.
  report += fmt::format("{} plugins in {}\n", entries.size(),
                        platform::JoinPath(out_dir, plugins::kIndexFile));
  std::fputs(report.c_str(), cmd.Out());
  return Ok();
}

// Writes `<file>.sig`: the detached signature a signed index or template registry carries.
Status runSign(cli::Command& cmd, const cli::Args& args) {
  if (auto st = NoMoreArgs("sign", args, 1); !st) return st;
  const char* missing = "sign: -k KEY.pem and a file are required";
  if (args.empty()) return Fail(cli::UsageMistake(missing));
  auto key = KeyFromFlag(cmd, missing);
  if (!key) return Fail(key.error());
  auto bytes = platform::ReadFile(args[0]);
  if (!bytes) return Fail(bytes.error());
  // Signs the file's bytes as they were read, so any later change, even of a line end, makes the
  // signature stop matching.
  auto sig = key->Sign(*bytes);
  if (!sig) return Fail(sig.error());
  return platform::WriteFile(args[0] + ".sig", trust::SignatureFileText(*sig),
                             platform::Protection::Shared);
}

// An enum and not a bool, so that the calls below say what the last argument means. Keygen passes
// No, since it creates a key where the others read one.
enum class KeyFlag { No, Yes };

// Sets what these commands have in common. Flags that belong to one command are added by its own
// builder afterwards.
std::unique_ptr<cli::Command> newCommand(std::string use, std::string short_text,
                                         std::string long_text, cli::RunFunc run,
                                         KeyFlag key_flag) {
  auto c = std::make_unique<cli::Command>(std::move(use));
  c->short_text = std::move(short_text);
  c->long_text = std::move(long_text);
  c->run = std::move(run);
  if (key_flag == KeyFlag::Yes) AddKeyFlag(*c);
  return c;
}

std::unique_ptr<cli::Command> newKeygenCommand() {
  auto c = newCommand("keygen -o KEY.pem [--force]", "Write a new signing key",
                      "Write a new Ed25519 signing key (PKCS#8 PEM, mode 0600) and print its "
                      "public key.\nAn existing file is replaced only with --force.",
                      runKeygen, KeyFlag::No);
  // The empty default stands for "not given"; it is runKeygen that refuses it, not the flag
  // itself.
  c->Flags().String("out", "o", "", "the key `FILE` to write");
  c->Flags().Bool("force", "", false, "replace an existing key file");
  return c;
}

std::unique_ptr<cli::Command> newVerifyCommand() {
  auto c = newCommand("verify (-k KEY.pem | --pubkey HEX) FILE.tplugin", "Check a package",
                      "Check the signature, the hashes and the manifest rules; print a summary.",
                      runVerify, KeyFlag::Yes);
  // Comes on top of the shared -k flag. That exactly one of the two is given is checked when the
  // command runs.
  c->Flags().String("pubkey", "", "", "the public key as 64 `HEX` digits, instead of -k");
  return c;
}

std::unique_ptr<cli::Command> newIndexCommand() {
  auto c = newCommand(
      "index -k KEY.pem --base-url URL -o DIR PACKAGE.tplugin...", "Write a signed plugin index",
      "Verify the packages, copy them into DIR as NAME-VERSION.tplugin and write DIR/index.json\n"
      "(name, version, description, author, url, sha256, size; when it was generated and\n"
      "when it expires) and its signature index.json.sig. torvane refuses an expired index and\n"
      "one older than an index it has seen: publish a fresh one before --expires runs out.\n"
      "An index already in DIR is merged with: a newer version of a package replaces its entry,\n"
      "new packages are added, and nothing is dropped unless --replace is given.",
      runIndex, KeyFlag::Yes);
  c->example =
      "  tplugin index -k author.pem --base-url https://plugins.example -o site/ jq.tplugin";
  c->Flags().String("base-url", "", "", "the `URL` the packages are published under");
  c->Flags().String("out", "o", "", "the `DIR` to write the index and the packages into");
  c->Flags().Bool("replace", "", false,
                  "write an index of the given packages only, dropping the entries published");
  c->Flags().Bool("keep-versions", "", false,
                  "keep the package files of versions a newer one replaces");
  // The default goes through parseExpiry like a value typed by the user, so it has to stay in that
  // format.
  c->Flags().String("expires", "", "30d",
                    "how long the index stays valid: `DAYS`, or 12h, 45m for hours or minutes");
  return c;
}

}  // namespace

// Checks for too many arguments only; a missing one is for the caller to report. With one allowed
// and two given, args[1] is the first surplus argument and the one named in the message.
Status NoMoreArgs(std::string_view command, const cli::Args& args, size_t allowed) {
  if (args.size() > allowed) {
    return Fail(cli::UsageMistake(fmt::format("{}: unknown argument {}", command, args[allowed])));
  }
  return Ok();
}

void AddKeyFlag(cli::Command& cmd) {
  cmd.Flags().String("key", "k", "", "the signing key, a PKCS#8 PEM `FILE`");
}

// `missing` is the caller's own usage text, shown when no path was given. A path that is given but
// cannot be loaded returns the error of SigningKey::Load instead.
Result<SigningKey> KeyFromFlag(const cli::Command& cmd, const std::string& missing) {
  std::string path = cmd.GetString("key");
  if (path.empty()) return Fail(cli::UsageMistake(missing));
  return SigningKey::Load(path);
}

// The root has texts but no run function of its own; the work is done by the subcommands. The
// caller owns the tree that is returned.
std::unique_ptr<cli::Command> NewTpluginCommand() {
  auto root = std::make_unique<cli::Command>("tplugin");
  root->short_text = "Make, sign and check torvane plugin packages";
  root->long_text = kRootText;
  root->Add(newKeygenCommand());
  root->Add(
      newCommand("pubkey -k KEY.pem", "Print the public key of a signing key",
                 "Print the public key (64 hex digits): the value of TORVANE_PLUGIN_PUBLIC_KEY.",
                 runPubkey, KeyFlag::Yes));
  root->Add(NewPackCommand());
  root->Add(newVerifyCommand());
  root->Add(newIndexCommand());
  root->Add(newCommand("sign -k KEY.pem FILE", "Write a detached signature of a file",
                       "Write FILE.sig: the signature over FILE's exact bytes (128 hex digits "
                       "and a line end),\nas a signed template registry carries.",
                       runSign, KeyFlag::Yes));
  return root;
}

}  // namespace torvane::tplugin
