// Each test that touches the kernel's session keyring gets a fresh one, inherited by the
// programs it starts, so that what one test unlocks never reaches another (or the user's own
// session).
#pragma once

#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/process.hpp"

namespace torvane::testing {

// Joins a new anonymous session keyring (what `keyctl session` does for a shell).
inline void JoinNewSessionKeyring() {
  long id = ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
  ASSERT_GT(id, 0) << "cannot create a session keyring";
}

// The serial of the "user" key `description` in the session keyring, or "" when there is none.
inline std::string SessionKeySerial(const std::string& description) {
  auto id = Run({"/usr/bin/keyctl", "search", "@s", "user", description});
  if (id.status != 0) return "";
  return id.out.substr(0, id.out.find('\n'));
}

// The kernel's own view of the session key `description`: "<perm> <timeout>", or "" when there
// is none.
inline std::string SessionKeyState(const std::string& description) {
  std::string serial = SessionKeySerial(description);
  if (serial.empty()) return "";
  auto desc = Run({"/usr/bin/keyctl", "rdescribe", serial});
  std::string perm = desc.out.substr(0, desc.out.find('\n'));
  perm = perm.substr(perm.rfind(';', perm.rfind(';') - 1) + 1);  // "<perm>;<description>"
  if (auto semi = perm.find(';'); semi != std::string::npos) perm.resize(semi);
  char hex[16];
  (void)std::snprintf(hex, sizeof hex, "%08x", std::stoi(serial));
  std::ifstream keys("/proc/keys");
  for (std::string line; std::getline(keys, line);) {
    if (line.rfind(hex, 0) == 0) {
      std::istringstream fields(line);
      std::string f[4];
      for (auto& x : f) fields >> x;
      return perm + " " + f[3];
    }
  }
  return perm + " ?";
}

// The same for the file key torvane keeps for the database at `db_path`.
inline std::string KeptFileKey(const std::string& db_path) {
  return SessionKeyState("torvane:file-key:" + db_path);
}

// Sets auto_lock_minutes in the settings file of `home`.
inline void SetAutoLockMinutes(const std::string& home, int minutes) {
  std::string path = home + "/.torvane/config.toml";
  std::string text = ReadFileOrEmpty(path);
  text = std::regex_replace(text, std::regex("auto_lock_minutes = \\d+"),
                            "auto_lock_minutes = " + std::to_string(minutes));
  WriteFileOrDie(path, text);
}

}  // namespace torvane::testing
