// First-time set-up of the secrets store, and unlocking it at the start of a command.
#pragma once

#include <string>
#include <string_view>

#include "config/config.hpp"
#include "core/data_dir.hpp"
#include "core/error.hpp"
#include "secrets/manager.hpp"

namespace torvane::secrets {

inline constexpr std::string_view kIdentityFileName = data_dir::kIdentityFile;
inline constexpr const char* kMasterPasswordEnv = "TORVANE_MASTER_PASSWORD";

extern const ErrorKind kNotInitialized;  // "secrets not initialized (run 'torvane secret init')"

struct InitOptions {
  std::string Method;      // "password", "ssh" or "age"; empty: ask when interactive
  std::string SSHKeyPath;  // empty: the default SSH key
  std::string Password;    // empty: ask when interactive
  std::string AgeKeyPath;  // empty: generate identity.txt in the secrets directory
  bool Interactive = false;
};

// Chooses the method, obtains the key material, writes an empty encrypted database and
// records the set-up in the settings. The key path finally used is written back into
// `options`. Questions go to standard output, answers come from standard input.
Status InitializeSecrets(config::Config& config, InitOptions& options);

// The password to unlock with: `password` (the --password option), else
// TORVANE_MASTER_PASSWORD, else a prompt. Empty for the key-file methods.
Result<std::string> PromptPasswordIfNeeded(const config::Config& config,
                                           const std::string& password);

// Builds the encryptor of the recorded method and opens the store. `will_save` false: the
// caller only reads (see Encryptor::ExpectSave).
Result<Manager> LoadSecretsManager(const config::Config& config, const std::string& password,
                                   bool will_save = true);

// Fewer than 8 bytes: "password must be at least 8 characters long".
Status ValidatePassword(std::string_view password);

// One line read from the terminal without echo, then a line end on standard output.
Result<std::string> ReadPasswordLine();

}  // namespace torvane::secrets
