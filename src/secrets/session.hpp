// Unlock once per terminal session: the password method's file key kept in the kernel's session
// keyring between runs, for the settings' auto_lock_minutes (0 turns it off). The master password
// itself is never kept. Where keyrings are unavailable every call quietly does nothing.
#pragma once

#include <optional>

#include "config/config.hpp"
#include "core/error.hpp"
#include "secrets/manager.hpp"

namespace torvane::secrets {

// The store opened with the file key this session keeps for it; nullopt when there is none,
// caching is off, the method is not "password", or the key no longer opens the database (it
// is then dropped).
std::optional<Manager> OpenFromSession(const config::Config& config);

// Keeps the file key `manager` opened or wrote its database with, for auto_lock_minutes.
void RememberSession(const config::Config& config, const Manager& manager);

// Drops the kept file key at once; false when none was kept.
Result<bool> LockSession();

}  // namespace torvane::secrets
