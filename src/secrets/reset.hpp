// Starting the store over without losing it. A reset is a sequence that a kill or an error can
// stop at any step, and every step leaves a state that the next run reads truthfully:
//   1. the database, its key file and the settings are copied into "backup-<date>-<time>.partial"
//      beside them, which is renamed to "backup-<date>-<time>" once every copy is on disk, so a
//      backup always holds the database and its key together;
//   2. a marker file naming that backup is written: from here on every secret command reports
//      the unfinished reset instead of opening a half-made store;
//   3. the old database and key file are removed, and the new store is set up;
//   4. the marker goes.
// Running the reset again after a stop resumes at step 3 with the same backup; Undo puts the
// backed-up store and settings back. Nothing is ever deleted that the backup does not hold.
#pragma once

#include <optional>
#include <string>

#include "core/error.hpp"
#include "platform/dir_lock.hpp"

namespace torvane::secrets {

// The backup directory an unfinished reset in `secrets_dir` left, if one did.
Result<std::optional<std::string>> PendingResetBackup(const std::string& secrets_dir);
// Ok when no reset is under way in `secrets_dir`; otherwise the error that says where the old
// store is and how to go on ("a secret reset did not finish: ...").
Status CheckNoPendingReset(const std::string& secrets_dir);

class Reset {
 public:
  // Takes the store's lock for the whole reset, backs the store up (or takes up the backup of
  // an unfinished reset) and clears the way for the new set-up (steps 1 to 3 above).
  static Result<Reset> Begin();
  // Takes up an unfinished reset only, to undo it; fails when there is none.
  static Result<Reset> Pending();

  const std::string& BackupDir() const { return backup_; }
  // An earlier, interrupted reset is being finished.
  bool Resumed() const { return resumed_; }
  // The new store is set up: the marker goes.
  Status Finish();
  // Puts the backed-up database, key file and settings back and ends the reset.
  Status Undo();

 private:
  // Takes the store's lock and any unfinished reset's backup (then `resumed_`).
  static Result<Reset> lockStore();
  Reset(platform::DirLock lock, std::string secrets_dir, std::string backup, bool resumed)
      : lock_(std::move(lock)),
        secrets_dir_(std::move(secrets_dir)),
        backup_(std::move(backup)),
        resumed_(resumed) {}

  platform::DirLock lock_;
  std::string secrets_dir_;
  std::string backup_;
  bool resumed_;
};

}  // namespace torvane::secrets
