// Small secrets kept by the kernel for the login session (the session keyring), so that they
// outlive one run without any daemon and are gone with the session or their timeout.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::platform {

// Adds, or replaces the payload of, the "user" key `description` in the session keyring. Only
// its possessors (processes of this session) may see, read or change it, and the kernel drops
// it after `timeout_seconds`.
Status AddSessionKey(std::string_view description, std::string_view payload,
                     unsigned timeout_seconds);

// Replaces the payload of the session key `description`, if one is kept, and gives it
// `timeout_seconds` from now; false when none is (locked or expired), which stays so.
Result<bool> UpdateSessionKey(std::string_view description, std::string_view payload,
                              unsigned timeout_seconds);

// The payload of the session key `description`; nullopt when there is none (or it expired).
Result<std::optional<std::string>> ReadSessionKey(std::string_view description);

// Removes the session key `description`; false when there was none.
Result<bool> RemoveSessionKey(std::string_view description);

// For a new child, before it execs: joins a new, empty session keyring, so that the program it
// runs possesses none of this session's keys. 0 when done, or when the system lets this process
// use no keyrings at all (then nothing was kept either); else the errno of the failure. Safe
// between vfork and exec.
int LeaveSessionKeyring();

}  // namespace torvane::platform
