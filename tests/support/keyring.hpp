// Each test that touches the kernel's session keyring gets a fresh one, inherited by the
// programs it starts, so that what one test unlocks never reaches another (or the user's own
// session).
#pragma once

#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace torvane::testing {

// Joins a new anonymous session keyring (what `keyctl session` does for a shell).
inline void JoinNewSessionKeyring() {
  long id = ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
  ASSERT_GT(id, 0) << "cannot create a session keyring";
}

}  // namespace torvane::testing
