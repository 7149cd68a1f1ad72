// Starting the store over without losing it: the database and its key file move to a backup.
#pragma once

#include <string>

#include "config/config.hpp"
#include "core/error.hpp"

namespace torvane::secrets {

// Moves secrets.age and identity.txt (those present) from the secrets directory into a new
// directory "backup-<date>-<time>" beside them, marks the settings not initialised, and drops
// the file key this session keeps. Nothing is deleted: the backup opens with the old password
// or key. Gives the backup directory.
Result<std::string> BackUpStore(config::Config& config);

}  // namespace torvane::secrets
