#include "cmd/completers.hpp"

#include <algorithm>

#include "alias/template.hpp"
#include "cli/completion.hpp"
#include "cmd/alias_template.hpp"
#include "cmd/root.hpp"
#include "config/config.hpp"
#include "core/data_dir.hpp"
#include "platform/fs.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/encryption.hpp"
#include "secrets/init.hpp"
#include "secrets/session.hpp"

namespace torvane::cmd {

namespace {

// The store when it opens without asking anything: the age method, or a store this terminal
// session has unlocked. A password or passphrase is never asked for, and the environment's
// password is not used either, as deriving the key from it takes longer than a tab should.
std::optional<secrets::Manager> openWithoutPrompt(const config::Config& cfg) {
  if (auto kept = secrets::OpenFromSession(cfg)) return kept;
  if (cfg.Secrets.EncryptionMethod != secrets::kEncryptionAge) return std::nullopt;
  auto store = secrets::LoadSecretsManager(cfg, "", stderr);
  if (!store) return std::nullopt;
  return std::move(*store);
}

// Alias names (and template names, which name the aliases they install) are offered only
// when they are one plain word: a name with a space would be typed as two.
std::string aliasCandidate(const std::string& name, const std::string& description) {
  for (std::string_view space : {" ", "\u00a0", "\u2007", "\u202f", "\u3000"}) {
    if (name.find(space) != std::string::npos) return {};
  }
  return cli::Candidate(name, description);
}

// The stored aliases; none when the store cannot be read (a tab never reports errors).
std::vector<alias::Alias> storedAliases() {
  auto store = getAliasManager();
  if (!store) return {};
  auto aliases = store->List();
  if (!aliases) return {};
  return std::move(*aliases);
}

}  // namespace

std::vector<std::string> completeAliasNames(cli::Command&, const cli::Args& args,
                                            std::string_view) {
  std::vector<std::string> out;
  if (!args.empty()) return out;
  for (const auto& a : storedAliases()) out.push_back(aliasCandidate(a.Name, a.Description));
  return out;
}

std::vector<std::string> completeAliasShortNames(cli::Command&, const cli::Args& args,
                                                 std::string_view) {
  std::vector<std::string> out;
  if (!args.empty()) return out;
  for (const auto& a : storedAliases()) {
    std::string short_name = a.GenerateShortName();
    if (short_name.empty() || IsBuiltinCommandWord(short_name)) continue;
    out.push_back(aliasCandidate(short_name, "alias " + a.Name));
  }
  return out;
}

std::vector<std::string> completeTemplateNames(cli::Command&, const cli::Args& args,
                                               std::string_view) {
  std::vector<std::string> out;
  auto home = platform::HomeDir();
  if (!args.empty() || !home) return out;
  auto registry = alias::ReadCachedRegistry(data_dir::CacheDir(*home));
  if (!registry) return out;
  for (const auto& t : registry->Templates) out.push_back(aliasCandidate(t.Name, t.Description));
  return out;
}

std::vector<std::string> completeSecretNamesAnywhere(cli::Command&, const cli::Args&,
                                                     std::string_view) {
  std::vector<std::string> out;
  auto cfg = config::Load();
  if (!cfg || !platform::DisableCoreDumps()) return out;
  auto store = openWithoutPrompt(*cfg);
  if (!store) return out;
  for (auto& s : store->List()) {
    out.push_back(cli::Candidate(s.Name, s.Metadata.Description));
    secrets::WipeData(s.Data);
  }
  return out;
}

cli::CompleteFunc completeInstalledPlugins(bool every_word) {
  return [every_word](cli::Command&, const cli::Args& args,
                      std::string_view) -> std::vector<std::string> {
    std::vector<std::string> out;
    auto home = platform::HomeDir();
    if ((!every_word && !args.empty()) || !home) return out;
    auto entries = platform::ReadDir(data_dir::PluginsDir(*home));
    if (!entries) return out;
    for (const auto& e : *entries) {
      std::string_view name = e.name;
      if (!name.ends_with(data_dir::kPackageExtension)) continue;
      name.remove_suffix(data_dir::kPackageExtension.size());
      if (std::find(args.begin(), args.end(), name) != args.end()) continue;
      std::string candidate = aliasCandidate(std::string(name), "");
      if (!candidate.empty()) out.push_back(std::move(candidate));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
}

cli::CompleteFunc completeChoices(std::vector<std::string> choices) {
  // Sorted as fish shows them anyway, so that every shell lists them alike.
  std::sort(choices.begin(), choices.end());
  return [choices = std::move(choices)](cli::Command&, const cli::Args&, std::string_view) {
    return choices;
  };
}

std::vector<std::string> completeSecretNames(cli::Command& cmd, const cli::Args& args,
                                             std::string_view to_complete) {
  if (!args.empty()) return {};
  return completeSecretNamesAnywhere(cmd, args, to_complete);
}

}  // namespace torvane::cmd
