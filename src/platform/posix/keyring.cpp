#include "platform/keyring.hpp"

#include <fmt/core.h>

#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/errno_text.hpp"

namespace torvane::platform {
namespace {

// Possessor: view, read, write, search, link, set attributes; nobody else anything.
constexpr unsigned long kPossessorOnly = 0x3f000000;
constexpr const char* kKeyType = "user";

Error keyError(std::string_view op, int err) {
  return Error(fmt::format("session keyring: {}: {}", op, ErrnoText(err)));
}

// The key's serial number, or 0 when the session keyring holds no such key.
Result<long> findKey(std::string_view description) {
  std::string desc(description);
  long id =
      ::syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_SESSION_KEYRING, kKeyType, desc.c_str(), 0L);
  if (id >= 0) return id;
  if (errno == ENOKEY || errno == EKEYEXPIRED || errno == EKEYREVOKED) return 0L;
  return Fail(keyError("search", errno));
}

}  // namespace

Status AddSessionKey(std::string_view description, std::string_view payload,
                     unsigned timeout_seconds) {
  std::string desc(description);
  long id = ::syscall(SYS_add_key, kKeyType, desc.c_str(), payload.data(), payload.size(),
                      KEY_SPEC_SESSION_KEYRING);
  if (id < 0) return Fail(keyError("add", errno));
  // The timeout first: once the permissions are narrowed it could still be set, but a key that
  // could not get one must not stay behind without it.
  if (::syscall(SYS_keyctl, KEYCTL_SET_TIMEOUT, id, static_cast<unsigned long>(timeout_seconds)) <
          0 ||
      ::syscall(SYS_keyctl, KEYCTL_SETPERM, id, kPossessorOnly) < 0) {
    int err = errno;
    (void)::syscall(SYS_keyctl, KEYCTL_INVALIDATE, id);
    return Fail(keyError("set attributes", err));
  }
  return Ok();
}

Result<bool> UpdateSessionKey(std::string_view description, std::string_view payload,
                              unsigned timeout_seconds) {
  auto id = findKey(description);
  if (!id) return Fail(id.error());
  if (*id == 0) return false;
  if (::syscall(SYS_keyctl, KEYCTL_UPDATE, *id, payload.data(), payload.size()) < 0) {
    if (errno == EKEYEXPIRED || errno == EKEYREVOKED || errno == ENOKEY) return false;
    return Fail(keyError("update", errno));
  }
  // An update clears the key's expiry: set it again, or take the key away.
  if (::syscall(SYS_keyctl, KEYCTL_SET_TIMEOUT, *id, static_cast<unsigned long>(timeout_seconds)) <
      0) {
    int err = errno;
    (void)::syscall(SYS_keyctl, KEYCTL_INVALIDATE, *id);
    return Fail(keyError("set timeout", err));
  }
  return true;
}

Result<std::optional<std::string>> ReadSessionKey(std::string_view description) {
  auto id = findKey(description);
  if (!id) return Fail(id.error());
  if (*id == 0) return std::optional<std::string>();
  std::string payload(256, '\0');
  for (;;) {
    long n = ::syscall(SYS_keyctl, KEYCTL_READ, *id, payload.data(), payload.size());
    if (n < 0) {
      if (errno == EKEYEXPIRED || errno == EKEYREVOKED || errno == ENOKEY) {
        return std::optional<std::string>();
      }
      return Fail(keyError("read", errno));
    }
    if (static_cast<size_t>(n) <= payload.size()) {
      payload.resize(static_cast<size_t>(n));
      return std::optional<std::string>(std::move(payload));
    }
    payload.assign(static_cast<size_t>(n), '\0');  // grew since the last call
  }
}

Result<bool> RemoveSessionKey(std::string_view description) {
  auto id = findKey(description);
  if (!id) return Fail(id.error());
  if (*id == 0) return false;
  if (::syscall(SYS_keyctl, KEYCTL_INVALIDATE, *id) < 0) {
    return Fail(keyError("invalidate", errno));
  }
  return true;
}

int LeaveSessionKeyring() {
  // A NULL name makes an anonymous keyring, which nothing else can join.
  if (::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0) return 0;
  // No keyrings (ENOSYS), or keyctl refused outright by a sandbox (EPERM): nothing to leave.
  return errno == ENOSYS || errno == EPERM ? 0 : errno;
}

}  // namespace torvane::platform
