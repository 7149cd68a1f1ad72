// Unlock once per terminal session: the file key of a database whose unlock asks for something
// (the master password, a protected SSH key's passphrase) kept in the kernel's session keyring
// between runs, for the settings' auto_lock_minutes (0 turns it off). The password or
// passphrase itself is never kept. Where keyrings are unavailable every call quietly does
// nothing.
#pragma once

#include <optional>

#include "config/config.hpp"
#include "core/error.hpp"
#include "secrets/manager.hpp"

namespace torvane::secrets {

// The store opened with the file key this session keeps for it; nullopt when there is none,
// caching is off, the method is neither "password" nor "ssh", or the key no longer opens the
// database (it is then dropped). Its saves keep the session's key in step (see below).
std::optional<Manager> OpenFromSession(const config::Config& config);

// Keeps the file key `manager` opened or wrote its database with, for auto_lock_minutes from
// now, when its encryptor has one worth keeping (Encryptor::FileKey). Later saves through
// `manager` replace the kept key with the one they wrote under (the ssh method makes a new one
// each save) without extending the time; a key locked meanwhile stays locked.
void RememberSession(const config::Config& config, Manager& manager);

// Drops the kept file key at once; false when none was kept.
Result<bool> LockSession();

}  // namespace torvane::secrets
