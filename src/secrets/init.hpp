// First-time set-up of the secrets store, and unlocking it at the start of a command.
#pragma once

#include <cstdio>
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
  bool AssumeYes = false;  // the SSH key found or given is taken without asking
};

// Chooses the method, obtains the key material, writes an empty encrypted database and
// records the set-up in the settings. The key path finally used is written back into
// `options`. Questions and progress go to `out`, answers come from standard input.
Status InitializeSecrets(config::Config& config, InitOptions& options, std::FILE* out);

// The password to unlock with: `password` (the --password option), else
// TORVANE_MASTER_PASSWORD, else a prompt on `out`. Empty for the key-file methods.
Result<std::string> PromptPasswordIfNeeded(const config::Config& config,
                                           const std::string& password, std::FILE* out);

// Builds the encryptor of the recorded method and opens the store. The passphrase of a
// protected SSH key is asked on `prompts` (kept apart from a command's output).
Result<Manager> LoadSecretsManager(const config::Config& config, const std::string& password,
                                   std::FILE* prompts);

// Ok when the store's files are as its set-up left them: no unfinished reset, the database
// present and, for the age method, its key file too. Otherwise says which is missing, so that
// a lost database is never shown as an empty store.
Status CheckStoreFiles(const config::Config& config, const std::string& secrets_dir);

// The SSH key the ssh method unlocks with: the recorded path, else the default key.
Result<std::string> SSHKeyPathOf(const config::Config& config);

// Fewer than 8 bytes: "password must be at least 8 characters long".
Status ValidatePassword(std::string_view password);

// A new master password typed twice without echo after `prompt` and `confirm_prompt`; refused
// when too short (before the second entry) or when the entries differ.
Result<std::string> PromptNewPassword(std::FILE* out, std::string_view prompt,
                                      std::string_view confirm_prompt);

// One line read from the terminal without echo, then a line end on `out`.
Result<std::string> ReadPasswordLine(std::FILE* out);

}  // namespace torvane::secrets
