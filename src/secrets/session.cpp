#include "secrets/session.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "platform/fs.hpp"
#include "platform/keyring.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/encryption.hpp"
#include "secrets/init.hpp"
#include "secrets/timestamp.hpp"

namespace torvane::secrets {
namespace {

// The payload: the file key, then the Unix second at which the session locks (8 bytes, big
// endian). A run that replaces the key after a save gives it back the time it had left.
constexpr size_t kDeadlineSize = 8;
constexpr size_t kPayloadSize = age::FileKey().size() + kDeadlineSize;

// One key per database, so that two homes in one session never mix.
std::string keyDescription(const std::string& secrets_dir) {
  return "torvane:file-key:" + platform::JoinPath(secrets_dir, kDatabaseFileName);
}

bool cachingOn(const config::Config& config) {
  const std::string& method = config.Secrets.EncryptionMethod;
  return config.IsSecretsInitialized() &&
         (method == kEncryptionPassword || method == kEncryptionSSH) &&
         config.Secrets.AutoLockMinutes > 0;
}

int64_t nowSeconds() { return Timestamp::Now().UnixSeconds(); }

std::string payloadOf(const age::FileKey& key, int64_t deadline) {
  std::string out(age::AsView(key));
  for (int shift = 56; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>(static_cast<uint64_t>(deadline) >> shift));
  }
  return out;
}

// The file key of a kept key; nullopt for any other payload.
std::optional<age::FileKey> keyOf(std::string_view payload, int64_t* deadline) {
  if (payload.size() != kPayloadSize) return std::nullopt;
  age::FileKey key{};
  std::copy_n(payload.begin(), key.size(), key.begin());
  uint64_t at = 0;
  for (unsigned char c : payload.substr(key.size())) at = (at << 8) | c;
  *deadline = static_cast<int64_t>(at);
  return key;
}

// The kept key is replaced after each save of `manager` whose file key differs from it, with
// the time left until `deadline`.
void followSaves(Manager& manager, std::string description, const age::FileKey& kept,
                 int64_t deadline) {
  struct Last {
    age::FileKey key;
    ~Last() { platform::Wipe(key.data(), key.size()); }
  };
  auto last = std::make_shared<Last>(kept);
  manager.GetStorage().OnSaved(
      [description = std::move(description), last, deadline](const Encryptor& encryptor) {
        auto key = encryptor.FileKey();
        if (!key) return;
        int64_t left = deadline - nowSeconds();
        if (*key != last->key && left > 0) {
          std::string payload = payloadOf(*key, deadline);
          (void)platform::UpdateSessionKey(description, payload, static_cast<unsigned>(left));
          platform::Wipe(payload);
          last->key = *key;
        }
        platform::Wipe(key->data(), key->size());
      });
}

}  // namespace

std::optional<Manager> OpenFromSession(const config::Config& config) {
  if (!cachingOn(config)) return std::nullopt;
  auto dir = config::GetSecretsDir();
  // What is wrong with the files is for the full unlock to report.
  if (!dir || !CheckStoreFiles(config, *dir)) return std::nullopt;
  std::string desc = keyDescription(*dir);
  auto payload = platform::ReadSessionKey(desc);
  if (!payload) return std::nullopt;
  std::optional<std::string>& bytes = *payload;
  if (!bytes) return std::nullopt;
  int64_t deadline = 0;
  auto key = keyOf(*bytes, &deadline);
  platform::Wipe(*bytes);
  if (!key) {
    (void)platform::RemoveSessionKey(desc);
    return std::nullopt;
  }
  Result<Encryptor> enc = Fail("");
  if (config.Secrets.EncryptionMethod == kEncryptionPassword) {
    enc = NewFileKeyEncryptor(*key);
  } else if (auto path = SSHKeyPathOf(config)) {
    enc = NewSSHFileKeyEncryptor(*path, *key);
  }
  // The header MAC proves the key before anything is decrypted with it.
  auto manager = enc ? NewManager(NewStorage(*dir, std::move(*enc))) : Fail(enc.error());
  if (manager) followSaves(*manager, desc, *key, deadline);
  platform::Wipe(key->data(), key->size());
  if (!manager) {
    // A database that another password, key or reset replaced: this key opens nothing any more.
    (void)platform::RemoveSessionKey(desc);
    return std::nullopt;
  }
  return std::move(*manager);
}

void RememberSession(const config::Config& config, Manager& manager) {
  if (!cachingOn(config)) return;
  auto key = manager.GetStorage().GetEncryptor().FileKey();
  if (!key) return;
  constexpr int64_t kMaxMinutes = std::numeric_limits<unsigned>::max() / 60;
  int64_t seconds = std::min(config.Secrets.AutoLockMinutes, kMaxMinutes) * 60;
  int64_t deadline = nowSeconds() + seconds;
  std::string desc = keyDescription(manager.GetStorage().SecretsDir());
  std::string payload = payloadOf(*key, deadline);
  if (platform::AddSessionKey(desc, payload, static_cast<unsigned>(seconds))) {
    followSaves(manager, std::move(desc), *key, deadline);
  }
  platform::Wipe(payload);
  platform::Wipe(key->data(), key->size());
}

Result<bool> LockSession() {
  auto dir = config::GetSecretsDir();
  if (!dir) return Fail(dir.error());
  return platform::RemoveSessionKey(keyDescription(*dir));
}

}  // namespace torvane::secrets
