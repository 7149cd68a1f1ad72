/*
 * Decides whether a package may stand in the plugins directory, puts it there or takes it away,
 * and finds command words that several parties offer. An install runs from raw bytes through hash,
 * signature and manifest checks, then name, command-word, version and signer checks, and touches
 * the disk last. Removal works the other way round, with the package file as its final step. Both
 * build the file's path from the plugin name, which is why the name rules are checked before a
 * path is made. The functions share no mutable state: installed plugins and built-in words come in
 * as arguments, so the caller must gather them first.
 */
#include "plugins/installer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "core/parallel.hpp"
#include "core/strings.hpp"
#include "platform/fs.hpp"
#include "platform/replace.hpp"
#include "plugins/cache.hpp"
#include "plugins/signature.hpp"
#include "trust/crypto.hpp"
#include "trust/keys.hpp"

namespace torvane::plugins {

namespace {

// An empty part is not a number, so in "1..2" the middle part is compared as text.
bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// string_view::compare may return any positive or negative value; this narrows it to the -1, 0 or
// 1 that CompareVersions promises.
int sign(int v) { return (v > 0) - (v < 0); }

// Numbers by value (leading zeros ignored), otherwise text; a number sorts before text.
int compareParts(std::string_view a, std::string_view b) {
  bool an = isDigits(a);
  bool bn = isDigits(b);
  if (an && bn) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // Parts are not converted to integers, so a part of any length compares without overflow. With
    // leading zeros gone, more digits means a larger number: "010" against "9" becomes "10"
    // against "9" and gives 1.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // For digit strings of equal length, byte order is numeric order.
    return sign(a.compare(b));
  }
  if (an != bn) return an ? -1 : 1;
  return sign(a.compare(b));
}

// Parts in order; a list that runs out first is older ("1.2" < "1.2.1" for pre-releases,
// missing release parts count as 0).
int compareLists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                 bool missing_is_zero) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size()) {
      if (!missing_is_zero) return i >= a.size() ? -1 : 1;
      int c = i >= a.size() ? compareParts("0", b[i]) : compareParts(a[i], "0");
      if (c != 0) return c;
      continue;
    }
    if (int c = compareParts(a[i], b[i]); c != 0) return c;
  }
  return 0;
}

struct VersionParts {
  std::vector<std::string> release;
  std::vector<std::string> pre;  // empty: a release
};

VersionParts parseVersion(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  // Build metadata is cut before the dash is looked for, as it may hold a dash itself:
  // "1.0.0+build-7" must stay a release, not become a pre-release "7".
  v = v.substr(0, v.find('+'));
  VersionParts p;
  // Only the first dash divides, so "1.0-rc-2" has the single pre-release part "rc-2", which
  // compares as text.
  size_t dash = v.find('-');
  p.release = strings::Split(v.substr(0, dash), '.');
  if (dash != std::string_view::npos) p.pre = strings::Split(v.substr(dash + 1), '.');
  return p;
}

// The name is joined as it stands; InstallPackage and RemovePlugin have it checked by
// ValidatePluginName before they come here.
std::string packagePath(const std::string& plugins_dir, std::string_view name) {
  return platform::JoinPath(plugins_dir,
                            std::string(name) + std::string(data_dir::kPackageExtension));
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  VersionParts pa = parseVersion(a);
  VersionParts pb = parseVersion(b);
  if (int c = compareLists(pa.release, pb.release, true); c != 0) return c;
  // With equal release parts, the side without a pre-release is newer: "1.0.0-rc.1" against
  // "1.0.0" gives -1. If neither has one, the versions are the same.
  if (pa.pre.empty() || pb.pre.empty()) {
    if (pa.pre.empty() == pb.pre.empty()) return 0;
    return pa.pre.empty() ? 1 : -1;
  }
  // Here a shorter list is older instead of being filled with zeros: "rc" comes before "rc.1", and
  // "rc.2" before "rc.10" because the second parts compare as numbers.
  return compareLists(pa.pre, pb.pre, false);
}

namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, in any letter case, alone or before a dot.
bool isDeviceName(std::string_view name) {
  // Only the text before the first dot counts, so "nul.tar.x" is caught through "nul".
  std::string_view stem = name.substr(0, name.find('.'));
  for (std::string_view device : {"con", "prn", "aux", "nul"}) {
    if (strings::EqualFold(stem, device)) return true;
  }
  bool numbered =
      strings::EqualFold(stem.substr(0, 3), "com") || strings::EqualFold(stem.substr(0, 3), "lpt");
  // The length is tested before stem[3] is read. "com1" is refused, while "com0" and "com10" pass.
  return stem.size() == 4 && numbered && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

// The empty test must stay first, because front() and back() are undefined on an empty view.
// Neither "/" nor "\" is in the allowed set, so an accepted name stays a single path component.
Status ValidatePluginName(std::string_view name) {
  if (name.empty()) return Fail("plugin name is required");
  if (name.size() > 64) return Failf("invalid plugin name '{}': longer than 64 bytes", name);
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!alnum(name.front())) {
    return Failf("invalid plugin name '{}': it must start with a letter or a digit", name);
  }
  for (char c : name) {
    if (!alnum(c) && c != '.' && c != '_' && c != '-') {
      return Failf("invalid plugin name '{}': only letters, digits, '.', '_' and '-' are allowed",
                   name);
    }
  }
  // Windows cannot hold these as files: a name ending in a dot loses it, and a device name
  // (with any extension) opens the device. Refused everywhere, so a package works on both.
  if (name.back() == '.') return Failf("invalid plugin name '{}': it must not end with '.'", name);
  if (isDeviceName(name)) {
    return Failf("invalid plugin name '{}': it is a device name on Windows", name);
  }
  return Ok();
}

namespace {

bool plainWord(std::string_view w) {
  // The bytes are read as unsigned so that those of 0x80 and above, as in UTF-8 text, pass; as
  // signed values they would be negative and fall under the test for control characters.
  for (unsigned char c : w) {
    if (c <= ' ' || c == 0x7f || c == '/') return false;
  }
  return !w.empty() && w.size() <= 64;
}

// Exactly one dash with text on both sides: in "linux-amd64" the dash is at 5, and in
// "linux-arm-v7" the second dash, at 9, is not that position and fails the key.
bool platformKey(std::string_view key) {
  size_t dash = key.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (i == dash);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Status CheckManifestNames(const PluginManifest& m) {
  if (auto st = ValidatePluginName(m.name); !st) return st;
  // Views point into `m` only: a ternary over the optional lists would make a temporary copy
  // that dies before the views are read.
  static const std::vector<Command> kNoCommands;
  // Collects the words of all commands, so a word repeated between two commands is refused just
  // like an alias that repeats its own command's name.
  std::vector<std::string_view> words;
  for (const Command& c : m.commands ? *m.commands : kNoCommands) {
    std::vector<std::string_view> own = {c.name};
    own.insert(own.end(), c.aliases.begin(), c.aliases.end());
    for (std::string_view w : own) {
      // plainWord refuses an empty word, so front() is reached only when there is a first
      // character.
      if (!plainWord(w) || w.front() == '-') {
        return Failf(
            "invalid command word '{}': printable, without spaces or '/', not starting "
            "with '-'",
            w);
      }
      if (std::find(words.begin(), words.end(), w) != words.end()) {
        return Failf("command word '{}' is used twice", w);
      }
      words.push_back(w);
    }
  }
  return Ok();
}

Status CheckManifestRules(const PluginManifest& m) {
  if (auto st = CheckManifestNames(m); !st) return st;
  // plainWord refuses an empty string, so the second test is what lets a manifest without a
  // version through this rule.
  if (!plainWord(m.version) && !m.version.empty()) {
    return Failf("invalid version '{}': printable characters without spaces, at most 64",
                 m.version);
  }
  static const std::vector<std::string> kNoPlatforms;
  std::vector<std::string_view> keys;
  for (const auto& [key, hash] : m.payload_hash) keys.push_back(key);
  for (const std::string& key : m.platforms ? *m.platforms : kNoPlatforms) keys.push_back(key);
  for (std::string_view key : keys) {
    if (!platformKey(key)) {
      return Failf("invalid platform key '{}': want <os>-<arch> such as linux-amd64", key);
    }
  }
  return Ok();
}

Result<CheckedPackage> CheckPackage(std::string_view bytes, std::string_view expected_sha256) {
  // The hash of the whole file and the verification are independent passes over the bytes.
  std::string file_hash;
  Result<PluginPackage> pkg = Fail("not read");
  // The two tasks write different variables, file_hash and pkg, so they need no lock; both are
  // read only after RunBoth returns.
  RunBoth(
      bytes.size() >= kParallelThreshold, [&] { file_hash = trust::Sha256Hex(bytes); },
      [&] { pkg = ExtractPackage(bytes); });
  // Tested before the outcome of the extraction, so a file that differs from the index is reported
  // as such even when it also fails to verify.
  if (!expected_sha256.empty() && file_hash != expected_sha256) {
    return Failf("package SHA-256 does not match the index: expected {}, got {}", expected_sha256,
                 file_hash);
  }
  if (!pkg) return Fail(pkg.error());
  if (auto st = ValidateManifest(*pkg); !st) return Wrap(st.error(), "invalid manifest");
  if (auto st = CheckManifestRules(pkg->manifest); !st) {
    return Wrap(st.error(), "invalid manifest");
  }
  return CheckedPackage{std::move(*pkg), std::move(file_hash)};
}

// A file that cannot be read or parsed gives nullopt as well; InstallPackage then compares no
// versions and leaves previous_version empty.
std::optional<std::string> InstalledVersion(const std::string& plugins_dir,
                                            const std::string& name) {
  auto text = platform::ReadFile(packagePath(plugins_dir, name));
  if (!text) return std::nullopt;
  auto pkg = UnmarshalPackage(*text);
  if (!pkg) return std::nullopt;
  return pkg->manifest.version;
}

std::vector<std::string> CommandWords(const std::optional<std::vector<Command>>& commands) {
  std::vector<std::string> words;
  if (!commands) return words;
  for (const auto& c : *commands) {
    words.push_back(c.name);
    words.insert(words.end(), c.aliases.begin(), c.aliases.end());
  }
  return words;
}

// FindWordClashes folds words with ToLowerAscii for its look-up, so a change to what counts as
// equal here must be made there too.
bool SameCommandWord(std::string_view a, std::string_view b) { return strings::EqualFold(a, b); }

// Stops at the first clash, going through the words in manifest order and testing built-ins before
// installed plugins for each word.
Status CheckCommandWords(const PluginManifest& m, const std::vector<PluginInfo>& installed,
                         const std::vector<std::string>& builtin_words) {
  for (const auto& word : CommandWords(m.commands)) {
    for (const auto& builtin : builtin_words) {
      if (SameCommandWord(word, builtin)) {
        return Failf("command '{}' of plugin {} is the built-in command '{}'", word, m.name,
                     builtin);
      }
    }
    for (const auto& other : installed) {
      // The package it replaces may keep its words.
      if (other.name == m.name) continue;
      for (const auto& taken : CommandWords(other.commands)) {
        if (SameCommandWord(word, taken)) {
          return Failf(
              "command '{}' of plugin {} is already offered by the installed plugin {} "
              "(as '{}'); remove {} first",
              word, m.name, other.name, taken, other.name);
        }
      }
    }
  }
  return Ok();
}

std::vector<WordClash> FindWordClashes(const std::vector<PluginInfo>& plugins,
                                       const std::vector<std::string>& builtin_words) {
  // Each word, folded as SameCommandWord compares, to the plugins before the current one that
  // offer it: one look-up per word instead of a pass over every earlier plugin, which a home of
  // a hundred plugins would pay on every run.
  auto fold = [](std::string_view word) {
    std::string folded(word);
    for (char& ch : folded) ch = strings::ToLowerAscii(ch);
    return folded;
  };
  std::unordered_map<std::string, std::vector<size_t>> offered;
  std::vector<WordClash> clashes;
  for (size_t i = 0; i < plugins.size(); ++i) {
    const PluginInfo& p = plugins[i];
    const std::vector<std::string> words = CommandWords(p.commands);
    // A further entry of the same name reports nothing, but its words are still recorded below, so
    // later plugins clash with them.
    const bool first_of_name =
        std::none_of(plugins.begin(), plugins.begin() + static_cast<ptrdiff_t>(i),
                     [&](const PluginInfo& seen) { return seen.name == p.name; });
    if (first_of_name) {
      const size_t told_from = clashes.size();  // only this plugin's clashes can repeat
      for (const auto& word : words) {
        for (const auto& builtin : builtin_words) {
          if (SameCommandWord(word, builtin)) clashes.push_back({word, p.name, "", builtin});
        }
        // With "run" from plugin a at 0 and "Run" from plugin b at 1, b folds its word to "run",
        // finds index 0 and reports {"Run", "b", "a", ""}. A third plugin with "run" then gets two
        // clashes, one for each index.
        auto it = offered.find(fold(word));
        if (it == offered.end()) continue;
        // Each pair once: the later plugin in scan order names the earlier one.
        for (size_t j : it->second) {
          const PluginInfo& other = plugins[j];
          if (other.name == p.name) continue;
          // The same pair can come up twice: a plugin may spell one word as both "Hello" and
          // "hello", or the earlier plugin may have several entries.
          bool told = std::any_of(clashes.begin() + static_cast<ptrdiff_t>(told_from),
                                  clashes.end(), [&](const WordClash& c) {
                                    return c.other == other.name && SameCommandWord(c.word, word);
                                  });
          if (!told) clashes.push_back({word, p.name, other.name, ""});
        }
      }
    }
    // Recorded only after the look-up, so a plugin does not clash with itself. Indexes are added
    // in rising order, so comparing with the last one is enough to keep each index in the list
    // once.
    for (const auto& word : words) {
      auto& by = offered[fold(word)];
      if (by.empty() || by.back() != i) by.push_back(i);
    }
  }
  return clashes;
}

namespace {

// The key that signed the installed package of that name, when it still verifies.
std::optional<std::string> installedSigner(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return std::nullopt;
  auto pkg = ExtractPackage(*text);
  if (!pkg) return std::nullopt;
  return pkg->signed_by;
}

}  // namespace

// Every refusal comes before the first write, an order to keep when adding a check.
// expected_version counts only together with expected_name.
Result<InstallResult> InstallPackage(const std::string& plugins_dir, std::string_view bytes,
                                     const InstallOptions& options) {
  auto checked = CheckPackage(bytes, options.expected_sha256);
  if (!checked) return Fail(checked.error());
  const PluginManifest& m = checked->package.manifest;
  // An index entry vouches for one package: another one at its address is not it.
  if (!options.expected_name.empty() &&
      (m.name != options.expected_name || m.version != options.expected_version)) {
    return Failf("package does not match the index: it is {} {}, the index lists {} {}", m.name,
                 m.version, options.expected_name, options.expected_version);
  }
  if (auto st = CheckCommandWords(m, options.installed, options.builtin_words); !st) {
    return Wrap(st.error(), "refusing to install");
  }
  InstallResult result{m, checked->package.signed_by, "", packagePath(plugins_dir, m.name)};
  if (auto installed = InstalledVersion(plugins_dir, m.name)) {
    result.previous_version = *installed;
    // An equal version passes, so a package can be reinstalled without force. Installing 1.9.0
    // over 1.10.0 is refused, since 9 is less than 10 as a number.
    if (!options.force && CompareVersions(m.version, *installed) < 0) {
      return Failf("{} {} is installed; installing the older {} needs --force", m.name, *installed,
                   m.version);
    }
  }
  if (!options.force) {
    // With several trusted keys, one signer must not take over another's plugin unnoticed.
    auto pinned = installedSigner(result.path);
    // The whole keys are compared; KeyId serves only the message. When the installed file gives no
    // signer, there is nothing to compare and the install goes on.
    if (pinned && *pinned != result.signed_by) {
      return Failf(
          "{} is signed by key {}, but the installed {} was signed by key {}; "
          "installing it needs --force",
          m.name, trust::KeyId(result.signed_by), m.name, trust::KeyId(*pinned));
    }
  }
  if (auto st = platform::MkdirAll(plugins_dir, platform::Protection::Shared); !st) {
    return Wrap(st.error(), "failed to create plugins directory");
  }
  // Writes the very bytes that were checked, not a package built again from its parts, so the file
  // on disk keeps the checked hash.
  if (auto st = platform::ReplaceFile(result.path, bytes, platform::Protection::Shared); !st) {
    return Wrap(st.error(), "failed to install plugin");
  }
  return result;
}

Result<RemoveResult> RemovePlugin(const std::string& plugins_dir, const std::string& name,
                                  const PluginFiles& files) {
  // A name that breaks the rules is answered like an absent plugin, before any path is built from
  // it.
  if (!ValidatePluginName(name)) return Failf("plugin '{}' is not installed", name);
  std::string path = packagePath(plugins_dir, name);
  if (!platform::PathExists(path) || platform::IsDirectory(path)) {
    return Failf("plugin '{}' is not installed", name);
  }
  // What depends on the package goes first: an interrupted removal leaves the package, which a
  // later removal or run finds again, never a cached executable of a plugin that is gone.
  RemoveResult done;
  // Holds `done` by reference, so the message lists what was removed up to the failure: "failed to
  // remove scan entry (removed the cached executable already): ..." when the second step fails
  // after the first.
  auto partly = [&](const Error& cause, std::string_view step) -> Unexpected {
    std::string kept = done.Steps().empty() ? "" : " (removed " + done.Steps() + " already)";
    return WrapF(cause, "failed to remove {}{}: {}", step, kept, cause.Message());
  };
  if (platform::PathExists(files.cached_executable)) {
    if (auto st = platform::RemoveFile(files.cached_executable); !st) {
      return partly(st.error(), "cached executable");
    }
    done.cached_executable = true;
  }
  // A cache file that cannot be read or parsed does not stop the removal. The file is rewritten
  // only when erase found an entry, and only then is the step counted.
  if (auto text = platform::ReadFile(files.manifest_cache_file)) {
    auto entries = ParseCache(*text);
    if (entries && entries->erase(name) != 0) {
      ManifestCache cache(files.manifest_cache_file);
      if (auto st = cache.Set(*entries); !st) return partly(st.error(), "scan entry");
      done.scan_entry = true;
    }
  }
  if (auto st = platform::RemoveFile(path); !st) return partly(st.error(), "plugin");
  done.package = true;
  return done;
}

// Lists the steps in the order RemovePlugin takes them. An empty result means nothing was removed,
// which the failure message there relies on.
std::string RemoveResult::Steps() const {
  std::vector<std::string> steps;
  if (cached_executable) steps.emplace_back("the cached executable");
  if (scan_entry) steps.emplace_back("the scan entry");
  if (package) steps.emplace_back("the package");
  return strings::Join(steps, ", ");
}

}  // namespace torvane::plugins
