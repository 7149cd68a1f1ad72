#include "secrets/storage.hpp"

#include "platform/fs.hpp"
#include "platform/replace.hpp"

namespace torvane::secrets {

Storage::Storage(std::string secretsDir, Encryptor encryptor)
    : secrets_dir_(std::move(secretsDir)),
      db_path_(platform::JoinPath(secrets_dir_, kDatabaseFileName)),
      encryptor_(std::move(encryptor)) {}

Storage NewStorage(std::string secretsDir, Encryptor encryptor) {
  return Storage(std::move(secretsDir), std::move(encryptor));
}

bool Storage::Exists() const { return platform::PathExists(db_path_); }

Result<Database> Storage::Load() const {
  if (!Exists()) return NewDatabase();
  auto bytes = platform::ReadFile(db_path_);
  if (!bytes) return Wrap(bytes.error(), "failed to read secrets database");
  auto plain = encryptor_.Decrypt(*bytes);
  if (!plain) return Wrap(plain.error(), "failed to decrypt secrets (wrong password/key?)");
  auto db = ParseDatabase(*plain);
  if (!db) return Wrap(db.error(), "failed to parse secrets database");
  return db;
}

Status Storage::Save(const Database& db) const {
  // Re-created if it vanished; parents get the usual 0755, the directory itself 0700.
  Status st = platform::MkdirAll(platform::DirName(secrets_dir_), 0755);
  if (st) st = platform::MkdirAll(secrets_dir_, 0700);
  if (!st) return Wrap(st.error(), "failed to create secrets directory");
  auto sealed = encryptor_.Encrypt(MarshalDatabase(db));
  if (!sealed) return Wrap(sealed.error(), "failed to encrypt database");
  if (st = platform::ReplaceFile(db_path_, *sealed, 0600); !st) {
    if (Is(st.error(), platform::kRenameFailed)) {
      return Wrap(st.error(), "failed to save secrets database");
    }
    return Wrap(st.error(), "failed to write secrets database");
  }
  return Ok();
}

}  // namespace torvane::secrets
