#include "secrets/reset.hpp"

#include <array>
#include <string_view>

#include "config/config.hpp"
#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "platform/fs.hpp"
#include "platform/replace.hpp"
#include "secrets/init.hpp"
#include "secrets/session.hpp"
#include "secrets/timestamp.hpp"

namespace torvane::secrets {

namespace {

constexpr std::string_view kMarker = data_dir::kResetMarkerFile;
constexpr std::string_view kPartial = ".partial";

// What a backup holds, where each file lives and how it is protected when written back. The key
// file is restored before the database, so that a stop in between never leaves a database
// without the key that opens it.
struct StoreFile {
  std::string_view name;
  platform::Protection protection;
  bool in_secrets_dir;  // else in the data directory
};
constexpr std::array<StoreFile, 3> kStoreFiles = {{
    {data_dir::kIdentityFile, platform::Protection::Private, true},
    {data_dir::kSecretsDatabaseFile, platform::Protection::Private, true},
    {data_dir::kConfigFile, platform::Protection::Shared, false},
}};

std::string livePath(const std::string& secrets_dir, const StoreFile& f) {
  return platform::JoinPath(f.in_secrets_dir ? secrets_dir : platform::DirName(secrets_dir),
                            f.name);
}

// "backup-2026-12-16-013502" from the local time; a suffix when two resets share a second.
std::string backupName(const std::string& secrets_dir) {
  std::string stamp = Timestamp::Now().RFC3339().substr(0, 19);  // 2026-12-16T01:35:02
  std::string name = "backup-";
  for (char c : stamp) {
    if (c == 'T') {
      name += '-';
    } else if (c != ':') {
      name += c;
    }
  }
  std::string chosen = name;
  for (int n = 2;
       platform::PathExists(platform::JoinPath(secrets_dir, chosen)) ||
       platform::PathExists(platform::JoinPath(secrets_dir, chosen + std::string(kPartial)));
       ++n) {
    chosen = name + "-" + std::to_string(n);
  }
  return chosen;
}

// Removes a directory and the files in it (a backup that never became whole).
void removeDirectory(const std::string& dir) {
  if (auto entries = platform::ReadDir(dir)) {
    for (const auto& e : *entries) (void)platform::RemoveFile(platform::JoinPath(dir, e.name));
  }
  (void)platform::RemoveDir(dir);
}

// Partial backups of resets killed before their backup was whole; the lock is held, so none
// of them belongs to a running reset.
void sweepPartialBackups(const std::string& secrets_dir) {
  auto entries = platform::ReadDir(secrets_dir);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.is_directory && e.name.starts_with("backup-") && e.name.ends_with(kPartial)) {
      removeDirectory(platform::JoinPath(secrets_dir, e.name));
    }
  }
}

// Copies a file durably: the copy is whole on disk before it counts.
Status copyFile(const std::string& from, const std::string& to, platform::Protection protection) {
  auto bytes = platform::ReadFile(from);
  if (!bytes) return Fail(bytes.error());
  return platform::ReplaceFile(to, *bytes, protection);
}

// Step 1: a whole backup of every store file present, or nothing at all. Gives its path.
Result<std::string> backUp(const std::string& secrets_dir) {
  sweepPartialBackups(secrets_dir);
  const std::string name = backupName(secrets_dir);
  const std::string backup = platform::JoinPath(secrets_dir, name);
  const std::string partial = backup + std::string(kPartial);
  if (auto st = platform::MakeDir(partial, platform::Protection::Private); !st)
    return Fail(st.error());
  Status st = Ok();
  for (const auto& f : kStoreFiles) {
    std::string live = livePath(secrets_dir, f);
    if (!platform::PathExists(live)) continue;
    if (st = copyFile(live, platform::JoinPath(partial, f.name), f.protection); !st) break;
  }
  if (st) st = platform::MovePath(partial, backup);
  if (st) st = platform::SyncDirectory(secrets_dir);
  if (!st) {
    removeDirectory(partial);
    return Fail(st.error());
  }
  return backup;
}

// Step 3: the old store goes, the database first: a key without its database is harmless,
// a database without its key is what the backup is for.
Status clearStore(const std::string& secrets_dir) {
  (void)LockSession();
  for (std::string_view name : {data_dir::kSecretsDatabaseFile, data_dir::kIdentityFile}) {
    std::string path = platform::JoinPath(secrets_dir, name);
    if (!platform::PathExists(path)) continue;
    if (auto st = platform::RemoveFile(path); !st) return st;
  }
  return platform::SyncDirectory(secrets_dir);
}

Error unfinished(const std::string& backup) {
  return Error(fmt::format("a secret reset did not finish: the old store is kept whole in {}",
                           backup))
      .WithHint(
          "run 'torvane secret reset' to finish it, or 'torvane secret reset --undo' to put the "
          "old store back");
}

}  // namespace

Result<std::optional<std::string>> PendingResetBackup(const std::string& secrets_dir) {
  auto text = platform::ReadFile(platform::JoinPath(secrets_dir, kMarker));
  if (!text) {
    if (Is(text.error(), platform::kNotExist)) return std::optional<std::string>();
    return Wrap(text.error(), "failed to read the reset marker");
  }
  std::string name = *text;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  if (!name.starts_with("backup-") || name.find('/') != std::string::npos) {
    return Failf("the reset marker {} names no backup", platform::JoinPath(secrets_dir, kMarker));
  }
  return std::optional<std::string>(platform::JoinPath(secrets_dir, name));
}

Status CheckNoPendingReset(const std::string& secrets_dir) {
  auto pending = PendingResetBackup(secrets_dir);
  if (!pending) return Fail(pending.error());
  if (*pending) return Fail(unfinished(**pending));
  return Ok();
}

Result<Reset> Reset::lockStore() {
  auto dir = config::GetSecretsDir();
  if (!dir) return Fail(dir.error());
  auto lock = platform::DirLock::Acquire(*dir);
  if (!lock) return Wrap(lock.error(), "failed to lock secrets directory");
  auto pending = PendingResetBackup(*dir);
  if (!pending) return Fail(pending.error());
  bool resumed = pending->has_value();
  return Reset(std::move(*lock), *dir, pending->value_or(""), resumed);
}

Result<Reset> Reset::Begin() {
  auto reset = lockStore();
  if (!reset) return Fail(reset.error());
  const std::string& dir = reset->secrets_dir_;
  std::string& backup = reset->backup_;
  if (reset->resumed_) {
    if (!platform::IsDirectory(backup)) {
      return Failf("the unfinished reset names the backup {}, which is gone", backup);
    }
  } else {
    auto made = backUp(dir);
    if (!made) {
      return WrapF(made.error(), "failed to back up the store (nothing was changed): {}",
                   made.error().Message());
    }
    backup = std::move(*made);
    auto marked =
        platform::ReplaceFile(platform::JoinPath(dir, kMarker), platform::BaseName(backup) + "\n",
                              platform::Protection::Private);
    if (!marked) {
      return WrapF(marked.error(),
                   "failed to start the reset (nothing was changed; a whole backup is in {}): {}",
                   backup, marked.error().Message());
    }
  }
  if (auto st = clearStore(dir); !st) {
    if (auto undone = reset->Undo(); !undone) {
      Error both = WrapF(st.error(),
                         "failed to clear the old store ({}), and putting it back failed too ({})",
                         st.error().Message(), undone.error().Message())
                       .error();
      return Fail(both.WithHint(unfinished(backup).Message()));
    }
    return WrapF(st.error(), "failed to clear the old store, so it was put back: {}",
                 st.error().Message());
  }
  return reset;
}

Result<Reset> Reset::Pending() {
  auto reset = lockStore();
  if (!reset) return Fail(reset.error());
  if (!reset->resumed_) return Fail("no unfinished reset to undo");
  return reset;
}

Status Reset::Finish() {
  if (auto st = platform::RemoveFile(platform::JoinPath(secrets_dir_, kMarker)); !st) {
    return Wrap(st.error(), "failed to finish the reset");
  }
  // Best effort: should a crash bring the marker back, the next command only reports the
  // reset as unfinished, and finishing it again loses nothing.
  (void)platform::SyncDirectory(secrets_dir_);
  return Ok();
}

Status Reset::Undo() {
  for (const auto& f : kStoreFiles) {
    std::string saved = platform::JoinPath(backup_, f.name);
    std::string live = livePath(secrets_dir_, f);
    Status st = Ok();
    if (platform::PathExists(saved)) {
      st = copyFile(saved, live, f.protection);
    } else if (f.in_secrets_dir && platform::PathExists(live)) {
      // The new set-up made a file the old store did not have (a key for the age method).
      st = platform::RemoveFile(live);
    }
    if (!st) return Wrap(st.error(), "failed to put the old store back");
  }
  (void)LockSession();
  return Finish();
}

}  // namespace torvane::secrets
