#include "cmd/completers.hpp"

#include "alias/template.hpp"
#include "cmd/alias_template.hpp"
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

// "name\tdescription": the description shows in the shells' menus.
std::string candidate(const std::string& name, const std::string& description) {
  return description.empty() ? name : name + "\t" + description;
}

}  // namespace

std::vector<std::string> completeAliasNames(cli::Command&, const cli::Args& args,
                                            std::string_view) {
  std::vector<std::string> out;
  if (!args.empty()) return out;
  auto store = getAliasManager();
  if (!store) return out;
  auto aliases = store->List();
  if (!aliases) return out;
  for (const auto& a : *aliases) out.push_back(candidate(a.Name, a.Description));
  return out;
}

std::vector<std::string> completeTemplateNames(cli::Command&, const cli::Args& args,
                                               std::string_view) {
  std::vector<std::string> out;
  auto home = platform::HomeDir();
  if (!args.empty() || !home) return out;
  auto registry = alias::ReadCachedRegistry(data_dir::CacheDir(*home));
  if (!registry) return out;
  for (const auto& t : registry->Templates) out.push_back(candidate(t.Name, t.Description));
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
    out.push_back(candidate(s.Name, s.Metadata.Description));
    secrets::WipeData(s.Data);
  }
  return out;
}

std::vector<std::string> completeSecretNames(cli::Command& cmd, const cli::Args& args,
                                             std::string_view to_complete) {
  if (!args.empty()) return {};
  return completeSecretNamesAnywhere(cmd, args, to_complete);
}

}  // namespace torvane::cmd
