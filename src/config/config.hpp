// Settings file: how the secrets store was set up, plus general and display preferences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace torvane::config {

struct SecretsConfig {
  std::string EncryptionMethod;  // "password", "ssh" or "age" once initialised
  std::string SSHKeyPath;
  std::string AgeIdentityPath;
  int64_t AutoLockMinutes = 0;
  bool AuditEnabled = false;
  bool Initialized = false;
};

struct GeneralConfig {
  bool CheckUpdates = false;
  bool Telemetry = false;
  std::string Editor;
};

struct AliasesConfig {
  // Commands the user allowed for aliases beyond the built-in list (`alias allow`).
  std::vector<std::string> AllowedCommands;
};

struct UIConfig {
  bool Colors = false;
  bool Emojis = false;
  bool Verbose = false;
};

// A value-initialised Config is all empty; DefaultConfig() gives the defaults.
struct Config {
  std::string Version;
  SecretsConfig Secrets;
  GeneralConfig General;
  UIConfig UI;
  AliasesConfig Aliases;

  // Replaces the settings file as a whole (temporary file, fsync, rename).
  Status Save() const;
  bool IsSecretsInitialized() const { return Secrets.Initialized; }
  // Records the method and its key path, then saves. An unknown method fails before
  // anything is written (the record in memory is already marked initialised).
  Status SetSecretsInitialized(std::string_view method, std::string_view key_path);
};

// The defaults; reads EDITOR at every call.
Config DefaultConfig();

// <home>/.torvane/config.toml; creates <home>/.torvane (0755).
Result<std::string> GetConfigPath();
// The settings file, or the defaults when it does not exist (nothing is written then).
Result<Config> Load();
// <home>/.torvane/secrets; creates it (0700).
Result<std::string> GetSecretsDir();
// <home>/.ssh/id_ed25519, else <home>/.ssh/id_rsa, whichever exists first; "" for none.
std::string GetDefaultSSHKeyPath();
bool HasSSHKey();

// The TOML text of a record and its reverse; exposed for tests.
Result<std::string> MarshalConfig(const Config& config);
Result<Config> ParseConfig(std::string_view text);

}  // namespace torvane::config
