#include "secrets/storage.hpp"

#include "core/error_format.hpp"
#include "platform/dir_lock.hpp"
#include "platform/fs.hpp"
#include "platform/replace.hpp"
#include "platform/secret_memory.hpp"

namespace torvane::secrets {

Error MissingDatabase(const std::string& path) {
  return Error(fmt::format("the secrets database {} is missing", path));
}

Storage::Storage(std::string secretsDir, Encryptor encryptor)
    : secrets_dir_(std::move(secretsDir)),
      db_path_(platform::JoinPath(secrets_dir_, kDatabaseFileName)),
      encryptor_(std::move(encryptor)) {}

Storage NewStorage(std::string secretsDir, Encryptor encryptor) {
  return Storage(std::move(secretsDir), std::move(encryptor));
}

bool Storage::Exists() const { return platform::PathExists(db_path_); }

Result<Database> Storage::Load() {
  if (!Exists()) {
    seen_.emplace(std::nullopt);
    return NewDatabase();
  }
  auto bytes = platform::ReadFile(db_path_);
  if (!bytes) return Wrap(bytes.error(), "failed to read secrets database");
  return decode(std::move(*bytes));
}

Result<Database> Storage::decode(std::string bytes) {
  seen_.emplace(std::move(bytes));
  auto plain = encryptor_.Decrypt(**seen_);
  if (!plain) {
    const Error& err = plain.error();
    if (IsDamagedFile(err)) {
      // The age layer's own words ("bad header MAC", "invalid payload") say what is damaged.
      return WrapF(err, "the secrets database {} is damaged: {}", db_path_, err.Cause().Message());
    }
    return WrapF(err, "failed to decrypt secrets in {} (wrong password/key?): {}", db_path_,
                 err.Message());
  }
  auto db = ParseDatabase(*plain);
  platform::Wipe(*plain);
  if (!db) {
    return WrapF(db.error(), "failed to parse secrets database {}: {}", db_path_,
                 db.error().Message());
  }
  return db;
}

Result<platform::DirLock> Storage::Lock(std::chrono::milliseconds wait) {
  // Re-created if it vanished; parents get the usual 0755, the directory itself 0700.
  Status st = platform::MkdirAll(platform::DirName(secrets_dir_), platform::Protection::Shared);
  if (st) st = platform::MkdirAll(secrets_dir_, platform::Protection::Private);
  if (!st) return Wrap(st.error(), "failed to create secrets directory");
  auto lock = platform::DirLock::Acquire(secrets_dir_, wait);
  if (!lock) return Wrap(lock.error(), "failed to lock secrets directory");
  return lock;
}

Result<std::optional<Database>> Storage::LoadIfChanged() {
  auto current = platform::ReadFile(db_path_);
  if (!current) {
    if (!Is(current.error(), platform::kNotExist)) {
      return Wrap(current.error(), "failed to read secrets database");
    }
    if (!seen_ || !*seen_) return std::optional<Database>();
    return Fail(MissingDatabase(db_path_));
  }
  if (seen_ && *seen_ && **seen_ == *current) return std::optional<Database>();
  auto db = decode(std::move(*current));
  if (!db) return Fail(db.error());
  return std::optional<Database>(std::move(*db));
}

Status Storage::Save(const Database& db, platform::Durability durability) {
  std::string plain = MarshalDatabase(db);
  auto sealed = encryptor_.Encrypt(plain);
  platform::Wipe(plain);
  if (!sealed) return Wrap(sealed.error(), "failed to encrypt database");
  // Runs that change the store take turns, and each checks that the file is still the one it
  // read: otherwise the last writer would silently drop what the others stored.
  auto lock = Lock();
  if (!lock) return Fail(lock.error());
  Status st = Ok();
  if (seen_) {
    // A file that cannot be read is left to the replace below, which reports what is wrong.
    auto current = platform::ReadFile(db_path_);
    if (current ? *seen_ != *current : Is(current.error(), platform::kNotExist) && *seen_) {
      return Fail(
          "the secrets database was changed by another run meanwhile; nothing was saved, try "
          "again");
    }
  }
  if (st = platform::ReplaceFile(db_path_, *sealed, platform::Protection::Private, durability);
      !st) {
    if (Is(st.error(), platform::kRenameFailed)) {
      return Wrap(st.error(), "failed to save secrets database");
    }
    return Wrap(st.error(), "failed to write secrets database");
  }
  seen_.emplace(std::move(*sealed));
  if (on_saved_) on_saved_(encryptor_);
  return Ok();
}

}  // namespace torvane::secrets
