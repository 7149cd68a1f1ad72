// Encrypted secrets database: load, and save by durable atomic replace.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/data_dir.hpp"
#include "core/error.hpp"
#include "platform/dir_lock.hpp"
#include "platform/replace.hpp"
#include "secrets/encryption.hpp"
#include "secrets/types.hpp"

namespace torvane::secrets {

inline constexpr std::string_view kDatabaseFileName = data_dir::kSecretsDatabaseFile;

// "the secrets database <path> is missing": the settings say the store is set up, but its
// database file is gone.
Error MissingDatabase(const std::string& path);

class Storage {
 public:
  Storage(std::string secretsDir, Encryptor encryptor);

  // The database file's status can be queried.
  bool Exists() const;
  // The decrypted database; an empty one when the file does not exist.
  Result<Database> Load();
  // Takes the store's lock, waiting up to `wait`. Runs that change the store hold it from the
  // read of the latest version (LoadIfChanged) to its replacement, so that none of them
  // writes back a version that lacks another's change; readers never take it.
  Result<platform::DirLock> Lock(std::chrono::milliseconds wait = platform::kLockWait);
  // The database as another run left it, when the file is no longer the one this storage
  // last read or wrote; nullopt when it is.
  Result<std::optional<Database>> LoadIfChanged();
  // Encrypts and replaces the file whole (mode 0600); the old version stays readable
  // until the new one is complete on disk. Once this storage has read or written the file,
  // a file that another run replaced meanwhile is not overwritten (an error says so): its
  // changes would be lost without a word. A save that only records an access may ask for
  // `Durability::ContentOnly`: a crash can then lose the count, never the database.
  Status Save(const Database& db, platform::Durability durability = platform::Durability::Full);

  const std::string& SecretsDir() const { return secrets_dir_; }
  const std::string& DBPath() const { return db_path_; }
  const Encryptor& GetEncryptor() const { return encryptor_; }
  Encryptor& GetEncryptor() { return encryptor_; }
  // Later saves encrypt with `encryptor` (a changed master password).
  void ReplaceEncryptor(Encryptor encryptor) { encryptor_ = std::move(encryptor); }
  // `saved` is called with the encryptor after each save that replaced the file (one at a time).
  void OnSaved(std::function<void(const Encryptor&)> saved) { on_saved_ = std::move(saved); }

 private:
  // Decrypts and parses `bytes`, which become the file as this storage last read it.
  Result<Database> decode(std::string bytes);

  std::string secrets_dir_;
  std::string db_path_;
  Encryptor encryptor_;
  // The file as this storage last read or wrote it (nullopt: there was none); unset before.
  std::optional<std::optional<std::string>> seen_;
  std::function<void(const Encryptor&)> on_saved_;
};

Storage NewStorage(std::string secretsDir, Encryptor encryptor);

}  // namespace torvane::secrets
