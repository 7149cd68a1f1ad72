#include "secrets/session.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/fs.hpp"
#include "platform/keyring.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/encryption.hpp"

namespace torvane::secrets {
namespace {

// One key per database, so that two homes in one session never mix.
std::string keyDescription(const std::string& secrets_dir) {
  return "torvane:file-key:" + platform::JoinPath(secrets_dir, kDatabaseFileName);
}

bool cachingOn(const config::Config& config) {
  return config.IsSecretsInitialized() && config.Secrets.EncryptionMethod == kEncryptionPassword &&
         config.Secrets.AutoLockMinutes > 0;
}

}  // namespace

std::optional<Manager> OpenFromSession(const config::Config& config) {
  if (!cachingOn(config)) return std::nullopt;
  auto dir = config::GetSecretsDir();
  if (!dir) return std::nullopt;
  std::string desc = keyDescription(*dir);
  auto payload = platform::ReadSessionKey(desc);
  if (!payload || !*payload) return std::nullopt;
  std::string& bytes = **payload;
  if (bytes.size() != age::FileKey().size()) {
    platform::Wipe(bytes);
    return std::nullopt;
  }
  age::FileKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  platform::Wipe(bytes);
  auto manager = NewManager(NewStorage(*dir, NewFileKeyEncryptor(key)));
  age::Wipe(key.data(), key.size());
  if (!manager) {
    // A database that another password or a reset replaced: this key opens nothing any more.
    (void)platform::RemoveSessionKey(desc);
    return std::nullopt;
  }
  return std::move(*manager);
}

void RememberSession(const config::Config& config, const Manager& manager) {
  if (!cachingOn(config)) return;
  auto key = manager.GetStorage().GetEncryptor().FileKey();
  if (!key) return;
  constexpr int64_t kMaxMinutes = std::numeric_limits<unsigned>::max() / 60;
  auto seconds = static_cast<unsigned>(std::min(config.Secrets.AutoLockMinutes, kMaxMinutes) * 60);
  (void)platform::AddSessionKey(keyDescription(manager.GetStorage().SecretsDir()),
                                age::AsView(*key), seconds);
  age::Wipe(key->data(), key->size());
}

Result<bool> LockSession() {
  auto dir = config::GetSecretsDir();
  if (!dir) return Fail(dir.error());
  return platform::RemoveSessionKey(keyDescription(*dir));
}

}  // namespace torvane::secrets
