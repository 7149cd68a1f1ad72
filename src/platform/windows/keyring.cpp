#include "platform/keyring.hpp"

#include "core/error_format.hpp"

namespace torvane::platform {

// Windows has no kernel keyring of the login session with timeouts: nothing is kept between
// runs, so every run that needs the key unlocks it itself.

Status AddSessionKey(std::string_view /*description*/, std::string_view /*payload*/,
                     unsigned /*timeout_seconds*/) {
  return Fail("session keys are not available on Windows");
}

Result<bool> UpdateSessionKey(std::string_view /*description*/, std::string_view /*payload*/,
                              unsigned /*timeout_seconds*/) {
  return false;
}

Result<std::optional<std::string>> ReadSessionKey(std::string_view /*description*/) {
  return std::optional<std::string>();
}

Result<bool> RemoveSessionKey(std::string_view /*description*/) { return false; }

}  // namespace torvane::platform
