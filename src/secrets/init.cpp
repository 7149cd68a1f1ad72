/*
 * Sets up an encrypted secrets store, by dialogue or from given options, and opens an existing one
 * at the start of a command. InitializeSecrets picks a method, lets a setUp function build the
 * Encryptor, saves an empty database through it and then records the method and key path in the
 * settings. LoadSecretsManager goes the other way: from the recorded method it checks the files,
 * rebuilds the Encryptor and passes it in a Storage to NewManager. It does not ask for a master
 * password, so a caller that wants a prompt runs PromptPasswordIfNeeded first.
 */
#include "secrets/init.hpp"

#include <fmt/core.h>

#include <cstdio>

#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "platform/dir_lock.hpp"
#include "platform/fs.hpp"
#include "platform/password.hpp"
#include "platform/secret_memory.hpp"
#include "platform/std_stream.hpp"
#include "secrets/encryption.hpp"
#include "secrets/reset.hpp"

namespace torvane::secrets {

// A namespace-scope const is local to its file unless declared extern before; the declaration in
// init.hpp is what lets other files link to this object.
const ErrorKind kNotInitialized{"secrets not initialized (run 'torvane secret init')"};

namespace {

// Prompts go out at once: the answer is read right after. A question the user never saw
// must not be answered, so a failed write ends the dialogue.
template <typename... Args>
Status say(std::FILE* out, fmt::format_string<Args...> format, Args&&... args) {
  return platform::WriteStreamOr(out, fmt::format(format, std::forward<Args>(args)...),
                                 "to the terminal");
}

// A whole line, or an error when the input ends before its line end.
Result<std::string> readAnswer() {
  auto line = platform::ReadAnswer();
  if (!line) return Fail(line.error());
  // Text cut off by the end of input is refused too: "1" without a line end is an error, not
  // choice 1.
  if (!line->complete) return Fail("unexpected end of input");
  return std::move(line->text);
}

Result<std::string> promptPassword(std::FILE* out, std::string_view prompt) {
  std::FILE* shown = platform::PromptStream(out);
  // The prompt is passed as an argument, not as the format, so braces in it (from a key path, say)
  // are printed as they stand.
  if (auto st = say(shown, "{}", prompt); !st) return Fail(st.error());
  return ReadPasswordLine(shown);
}

// Protected OpenSSH keys are opened with a passphrase typed without echo.
PassphraseFn sshPassphrase(std::FILE* out) {
  // The function keeps only the pointer `out`, so the stream must still be open whenever the
  // passphrase is asked for.
  return [out](const std::string& key_path) {
    return promptPassword(out, fmt::format("Enter passphrase for SSH key {}: ", key_path));
  };
}

// The end of input is a "no"; a read error is not an answer at all.
Result<bool> promptConfirm(std::FILE* out, std::string_view question) {
  if (auto st = say(platform::PromptStream(out), "{} [y/N]: ", question); !st) {
    return Fail(st.error());
  }
  auto answer = platform::ReadAnswer();
  if (!answer) return Fail(answer.error());
  // Tested before the text is looked at: "y" followed directly by the end of input is still a
  // "no".
  if (!answer->complete) return false;
  std::string a = strings::ToLower(strings::Trim(answer->text));
  return a == "y" || a == "yes";
}

Result<std::string> promptSSHKeyPath(std::FILE* out) {
  if (auto st = say(out, "Enter SSH key path: "); !st) return Fail(st.error());
  auto answer = readAnswer();
  if (!answer) return Fail(answer.error());
  // Copied into a string of its own, because the trimmed text may point into `answer`, which ends
  // with this function. The path is not checked here; a bad one shows when the encryptor is built.
  return std::string(strings::Trim(*answer));
}

Result<std::string> promptEncryptionMethod(std::FILE* out) {
  auto asked = say(out,
                   "\nChoose encryption method:\n"
                   "  1) Master password (recommended for personal use)\n"
                   "  2) SSH key (convenient if you have SSH setup)\n"
                   "  3) Age key (generate new encryption key)\n"
                   "\nEnter choice [1-3]: ");
  if (!asked) return Fail(asked.error());
  auto answer = readAnswer();
  if (!answer) return Fail(answer.error());
  // A view into `answer`, which has to outlive the comparisons below. Blanks around the digit are
  // dropped, so " 2 " is choice 2, while "12" or an empty line is invalid.
  std::string_view choice = strings::Trim(*answer);
  if (choice == "1") return std::string(kEncryptionPassword);
  if (choice == "3") return std::string(kEncryptionAge);
  if (choice != "2") return Fail("invalid choice");
  // The SSH method is returned only when a key is found. Otherwise the password method is offered
  // in its place, and declining it ends the set-up, as no method has been agreed on.
  if (config::HasSSHKey()) return std::string(kEncryptionSSH);
  auto st =
      say(out, "⚠️  No SSH key found in ~/.ssh/\nContinue with password instead? [y/N]: ");
  if (!st) return Fail(st.error());
  auto fallback = platform::ReadAnswer();
  if (!fallback) return Fail(fallback.error());
  if (strings::ToLower(strings::Trim(fallback->text)) == "y") {
    return std::string(kEncryptionPassword);
  }
  return Fail("SSH key not available");
}

Result<Encryptor> setUpPassword(const InitOptions& o, std::FILE* out) {
  std::string password = o.Password;
  // A password in the options wins over asking. Without one, a run that is not interactive skips
  // the prompt and fails at the empty check below instead of waiting for input.
  if (password.empty() && o.Interactive) {
    auto typed = PromptNewPassword(out, "\nEnter master password: ", "Confirm password: ");
    if (!typed) return Fail(typed.error());
    password = std::move(*typed);
  }
  if (password.empty()) return Fail("password is required");
  auto enc = NewPasswordEncryptor(password);
  if (!enc) return Wrap(enc.error(), "failed to create password encryptor");
  return enc;
}

// A given key path is used as it is; a key is generated only when the path is empty. Either way
// the encryptor is then built from the file at `key_path`.
Result<Encryptor> setUpAge(InitOptions& o, const std::string& secrets_dir, std::FILE* out) {
  std::string key_path = o.AgeKeyPath;
  if (key_path.empty()) {
    key_path = platform::JoinPath(secrets_dir, kIdentityFileName);
    if (o.Interactive) {
      // This message goes out before the key is made, so a failed write stops the set-up while
      // there is still nothing to undo.
      if (auto st = say(out, "Generating new age key at: {}\n", key_path); !st) {
        return Fail(st.error());
      }
    }
    if (auto st = GenerateAgeKey(key_path); !st) {
      return Wrap(st.error(), "failed to generate age key");
    }
    // By now the key exists, so failing to write this notice no longer stops the set-up.
    if (o.Interactive) {
      (void)say(
          out,
          "✓ Age key generated successfully\n"
          "⚠️  IMPORTANT: Backup this key file! You'll need it to access your secrets.\n");
    }
  }
  auto enc = NewAgeEncryptor(key_path);
  if (!enc) return Wrap(enc.error(), "failed to create age encryptor");
  // InitializeSecrets records the path from `o`, so it must be written back here; a generated key
  // would otherwise be recorded with an empty path.
  o.AgeKeyPath = key_path;
  return enc;
}

Result<Encryptor> setUpSSH(InitOptions& o, std::FILE* out) {
  std::string key_path = o.SSHKeyPath.empty() ? config::GetDefaultSSHKeyPath() : o.SSHKeyPath;
  if (key_path.empty()) return Fail("no SSH key found in ~/.ssh/");
  if (o.Interactive) {
    if (auto st = say(out, "Using SSH key: {}\n", key_path); !st) return Fail(st.error());
  }
  // With AssumeYes, or when not interactive, the key is taken unasked. A "no" leads to one typed
  // path, which is not confirmed again. Input that ends at the question also counts as "no", and
  // promptSSHKeyPath then fails on the same end of input, so an unconfirmed key is not used.
  if (o.Interactive && !o.AssumeYes) {
    auto correct = promptConfirm(out, "Is this correct?");
    if (!correct) return Fail(correct.error());
    if (!*correct) {
      auto typed = promptSSHKeyPath(out);
      if (!typed) return Fail(typed.error());
      key_path = std::move(*typed);
    }
  }
  auto enc = NewSSHEncryptor(key_path, sshPassphrase(out));
  if (!enc) return Wrap(enc.error(), "failed to create SSH encryptor");
  o.SSHKeyPath = key_path;
  return enc;
}

}  // namespace

Status ValidatePassword(std::string_view password) {
  // Length is counted in bytes: 7 are refused and 8 pass, so four letters of two bytes each in
  // UTF-8 are enough.
  if (password.size() < 8) return Fail("password must be at least 8 characters long");
  return Ok();
}

Result<std::string> PromptNewPassword(std::FILE* out, std::string_view prompt,
                                      std::string_view confirm_prompt) {
  auto first = promptPassword(out, prompt);
  if (!first) return Fail(first.error());
  if (auto st = ValidatePassword(*first); !st) return Fail(st.error());
  auto second = promptPassword(out, confirm_prompt);
  if (!second) return Fail(second.error());
  // The outcome is kept in a variable because the second entry is wiped before it is acted on. The
  // first entry is wiped only on a mismatch, since on a match it is the return value.
  bool same = *first == *second;
  platform::Wipe(*second);
  if (!same) {
    platform::Wipe(*first);
    return Fail("passwords do not match");
  }
  return std::move(*first);
}

Result<std::string> ReadPasswordLine(std::FILE* out) {
  // With echo off the user's Enter does not move the cursor, hence the line end written next. It
  // is written after a failed read as well, and its own failure is ignored because the read has
  // already been decided.
  auto password = platform::ReadPassword();
  (void)say(out, "\n");
  return password;
}

Status InitializeSecrets(config::Config& config, InitOptions& o, std::FILE* out) {
  auto secrets_dir = config::GetSecretsDir();
  if (!secrets_dir) return Fail(secrets_dir.error());
  // Two set-ups at once would each write a key and a database; whichever renames last would
  // win separately for each file, leaving a key that cannot open the database.
  auto lock = platform::DirLock::Acquire(*secrets_dir);
  if (!lock) return Wrap(lock.error(), "failed to lock secrets directory");
  // Checked while holding the lock, which `lock` keeps until the function returns. A second set-up
  // that gets the lock later finds the first one's database and stops here, before it can make a
  // key.
  if (platform::PathExists(platform::JoinPath(*secrets_dir, kDatabaseFileName))) {
    return Fail("secrets already initialized (database exists)");
  }
  // A mistyped key path is told at once, not after the questions it would make pointless.
  if (!o.SSHKeyPath.empty() && !platform::PathExists(o.SSHKeyPath)) {
    return Failf("SSH key not found: {}", o.SSHKeyPath);
  }
  std::string method = o.Method;
  // Without a method, a run that is not interactive asks nothing and ends in the last branch below
  // as an invalid method.
  if (method.empty() && o.Interactive) {
    auto chosen = promptEncryptionMethod(out);
    if (!chosen) return Fail(chosen.error());
    method = std::move(*chosen);
  }
  // Starts as a failure until a branch assigns it; the branch for an unknown method returns
  // instead.
  Result<Encryptor> enc = Fail("");
  if (method == kEncryptionPassword) {
    enc = setUpPassword(o, out);
  } else if (method == kEncryptionAge) {
    enc = setUpAge(o, *secrets_dir, out);
  } else if (method == kEncryptionSSH) {
    enc = setUpSSH(o, out);
  } else {
    return Failf("invalid encryption method: {}", method);
  }
  if (!enc) return Fail(enc.error());
  Storage storage = NewStorage(*secrets_dir, std::move(*enc));
  // The database is saved before the settings are touched. In the opposite order a failed save
  // would leave settings that name a store without a database, which CheckStoreFiles refuses to
  // open.
  if (auto st = storage.Save(NewDatabase()); !st) {
    return Wrap(st.error(), "failed to save initial database");
  }
  // Read from `o` after the setUp call, which has put the path finally used there. With the age
  // method and no path given, this is the identity file in the secrets directory; the password
  // method records an empty path.
  std::string key_path = method == kEncryptionAge   ? o.AgeKeyPath
                         : method == kEncryptionSSH ? o.SSHKeyPath
                                                    : std::string();
  if (auto st = config.SetSecretsInitialized(method, key_path); !st) {
    // Without the settings the empty database would only block the next attempt.
    (void)platform::RemoveFile(storage.DBPath());
    return Wrap(st.error(), "failed to update config");
  }
  if (o.Interactive) {
    // The store is set up whatever becomes of these lines; the run reports a lost output.
    (void)say(out, "\n✓ Secrets system initialized successfully!\n  Method: {}\n", method);
    if (!key_path.empty()) (void)say(out, "  Key: {}\n", key_path);
    (void)say(out, "  Database: {}\n", storage.DBPath());
  }
  return Ok();
}

Result<std::string> PromptPasswordIfNeeded(const config::Config& config,
                                           const std::string& password, std::FILE* out) {
  // An empty string is a success here, not a missing password: LoadSecretsManager looks at the
  // password only for the password method, so the result can be passed on unchanged.
  if (config.Secrets.EncryptionMethod != kEncryptionPassword) return std::string();
  if (!password.empty()) return password;
  std::string env = platform::GetenvOr(kMasterPasswordEnv);
  if (!env.empty()) return env;
  auto typed = promptPassword(out, "Enter master password: ");
  // Only the lack of a terminal gets the hint, since giving the password another way gets round
  // it; other read errors go back unchanged.
  if (!typed && Is(typed.error(), platform::kNotATerminal)) {
    return Fail(typed.error().WithHint(
        fmt::format("use --password-stdin or {} to give the master password", kMasterPasswordEnv)));
  }
  return typed;
}

Result<std::string> SSHKeyPathOf(const config::Config& config) {
  std::string path = config.Secrets.SSHKeyPath;
  if (path.empty()) path = config::GetDefaultSSHKeyPath();
  if (path.empty()) return Fail("SSH key not found");
  return path;
}

Status CheckStoreFiles(const config::Config& config, const std::string& secrets_dir) {
  // Comes first so that an unfinished reset is reported as such and not as lost files.
  if (auto st = CheckNoPendingReset(secrets_dir); !st) return st;
  std::string db = platform::JoinPath(secrets_dir, kDatabaseFileName);
  std::string key;
  if (config.Secrets.EncryptionMethod == kEncryptionAge) {
    // The default must match the one in setUpAge and LoadSecretsManager, or this would check a
    // different file from the one that is opened.
    key = config.Secrets.AgeIdentityPath.empty()
              ? platform::JoinPath(secrets_dir, kIdentityFileName)
              : config.Secrets.AgeIdentityPath;
  }
  // A set-up store always has its database: one without it has lost every secret, which an
  // empty list would hide.
  bool has_db = platform::PathExists(db);
  // An empty `key` means the method's key is not checked here (password and SSH) and counts as
  // present. For those methods the database alone decides, and the last error below is reached
  // only with the age method.
  bool has_key = key.empty() || platform::PathExists(key);
  if (has_db && has_key) return Ok();
  if (!has_db && has_key) {
    Error missing = MissingDatabase(db);
    if (!key.empty()) {
      // The new message adds the key file, while the first error is kept as its cause.
      missing = Error::WithCause(
          fmt::format("{} (its key file {} is there)", missing.Message(), key), missing);
    }
    return Fail(
        missing.WithHint("put it back from a backup (secrets/backup-*), or run 'torvane secret "
                         "reset' to start over"));
  }
  std::string what = has_db ? fmt::format(
                                  "the secrets database {} is there, but its key file {} "
                                  "is missing",
                                  db, key)
                            : fmt::format(
                                  "the secrets database {} and its key file {} are both "
                                  "missing",
                                  db, key);
  return Fail(Error(what).WithHint(
      "put the key file back from a backup, or run 'torvane secret reset' to start over"));
}

Result<Manager> LoadSecretsManager(const config::Config& config, const std::string& password,
                                   std::FILE* prompts) {
  if (!config.IsSecretsInitialized()) return Fail(kNotInitialized);
  auto secrets_dir = config::GetSecretsDir();
  if (!secrets_dir) return Fail(secrets_dir.error());
  const std::string& method = config.Secrets.EncryptionMethod;
  // Rejecting unknown methods here is what lets the last branch below assume SSH without testing
  // for it.
  if (method != kEncryptionPassword && method != kEncryptionAge && method != kEncryptionSSH) {
    return Failf("unknown encryption method: {}", method);
  }
  std::string ssh_key;
  if (method == kEncryptionSSH) {
    auto path = SSHKeyPathOf(config);
    if (!path) return Fail(path.error());
    ssh_key = std::move(*path);
  }
  // Before anything is asked: a passphrase typed for a store that is not there is wasted.
  if (auto st = CheckStoreFiles(config, *secrets_dir); !st) return Fail(st.error());
  Result<Encryptor> enc = Fail("");
  if (method == kEncryptionPassword) {
    // The given password wins over the environment variable. The variable is read here as well for
    // a caller that passes an empty password without going through PromptPasswordIfNeeded.
    std::string pw = password.empty() ? platform::GetenvOr(kMasterPasswordEnv) : password;
    if (pw.empty()) return Fail("password required (use --password or TORVANE_MASTER_PASSWORD)");
    enc = NewPasswordEncryptor(pw);
  } else if (method == kEncryptionAge) {
    std::string path = config.Secrets.AgeIdentityPath;
    if (path.empty()) path = platform::JoinPath(*secrets_dir, kIdentityFileName);
    enc = NewAgeEncryptor(path);
  } else {
    enc = NewSSHEncryptor(ssh_key, sshPassphrase(prompts));
  }
  if (!enc) return Fail(enc.error());
  // The encryptors above are built without reading the database; it is first loaded here, so a
  // failure to load it comes from NewManager.
  return NewManager(NewStorage(*secrets_dir, std::move(*enc)));
}

}  // namespace torvane::secrets
