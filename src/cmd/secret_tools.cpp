/*
 * Carries out the secret subcommands that do more than edit one entry: running a program with
 * secrets in its environment, generating a password, changing the master password, resetting the
 * store and locking the session. addSecretToolCommands ties each handler to its flags and argument
 * count, and the handlers rely on that count when they index args. Handlers that need decrypted
 * data check their input first, then call openSecretStore, which may prompt. Clear text is held in
 * plain strings, so the code wipes them by hand, usually before it tests whether the step that
 * used them failed. Reset and lock work on the store's files or the session and never unlock the
 * old store.
 */
#include "cmd/secret_tools.hpp"

#include <fmt/core.h>

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "cmd/secret_input.hpp"
#include "cmd/styles.hpp"
#include "config/config.hpp"
#include "core/error_format.hpp"
#include "platform/password.hpp"
#include "platform/process.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/fields.hpp"
#include "secrets/generate.hpp"
#include "secrets/init.hpp"
#include "secrets/reset.hpp"
#include "secrets/session.hpp"

namespace torvane::cmd {
namespace {

// One parsed --env option: "SMTP_PASS=mail.password" becomes var "SMTP_PASS" and ref
// "mail.password". The ref stays unsplit here because dividing it into name and field takes the
// list of stored names, which is known only once the store is open.
struct EnvRequest {
  std::string var;
  std::string ref;  // NAME or NAME.FIELD
};

// Accepts ASCII letters, digits and underscore, with no digit in front: "_A1" passes, "1A" and the
// empty string do not. The ranges are spelled out so that the result does not depend on the
// locale.
bool isEnvName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    bool ok =
        c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

Result<std::vector<EnvRequest>> parseEnvRequests(const std::vector<std::string>& specs) {
  std::vector<EnvRequest> out;
  for (const auto& spec : specs) {
    size_t eq = spec.find('=');
    // The first '=' divides the spec, so "A=b=c" gives var "A" and ref "b=c". The npos test has to
    // come first, since the other two use eq as a position. For "A=", eq is 1 and eq + 1 equals
    // the size 2, so an empty reference is refused.
    if (eq == std::string::npos || !isEnvName(spec.substr(0, eq)) || eq + 1 == spec.size()) {
      return Failf("invalid --env {:?}: expected VAR=NAME[.FIELD]", spec);
    }
    out.push_back({spec.substr(0, eq), spec.substr(eq + 1)});
  }
  return out;
}

// "VAR=value" for every request; each named secret is read (and counted) once.
Result<std::vector<std::string>> resolveEnv(secrets::Manager& mgr,
                                            const std::vector<EnvRequest>& requests) {
  // The names let SplitSecretRef ask which secrets exist while it divides a reference. std::less<>
  // allows lookup by string_view without building a string for each question.
  std::set<std::string, std::less<>> names;
  for (const auto& s : mgr.List()) names.insert(s.Name);
  auto exists = [&](std::string_view n) { return names.contains(n); };
  std::map<std::string, secrets::Secret> read;
  std::vector<std::string> env;
  // Every error return below goes through here, so values resolved for earlier requests do not
  // stay in freed memory when a later one fails. A new early return must do the same.
  auto fail = [&](const Error& err) {
    for (auto& e : env) platform::Wipe(e);
    for (auto& [name, secret] : read) secrets::WipeData(secret.Data);
    return Unexpected(err);
  };
  for (const auto& r : requests) {
    secrets::SecretRef ref = secrets::SplitSecretRef(r.ref, exists);
    auto it = read.find(ref.name);
    if (it == read.end()) {
      auto secret = mgr.Get(ref.name);
      if (!secret) return fail(secret.error());
      // The map owns the decrypted secret from here on, which puts it within reach of both wiping
      // loops. A second request for the same name finds this entry and does not call Get again.
      it = read.emplace(ref.name, std::move(*secret)).first;
    }
    auto value = secrets::SecretFieldValue(it->second, ref.field);
    if (!value) return fail(value.error());
    env.push_back(r.var + "=" + *value);
    // The value now lives on inside env, so this separate copy is cleared at once.
    platform::Wipe(*value);
  }
  // On success only the decrypted secrets are wiped; the strings in env go to the caller, who has
  // to wipe them after use.
  for (auto& [name, secret] : read) secrets::WipeData(secret.Data);
  return env;
}

}  // namespace

// Counterpart of the --env option for callers that already hold variable and reference pairs. The
// pairs skip parseEnvRequests, so variable names are not checked here. The returned strings
// contain clear values, which the caller should wipe once its child has been started.
Result<std::vector<std::string>> secretEnvironment(
    const cli::Command& cmd, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<EnvRequest> requests;
  for (const auto& [var, ref] : pairs) requests.push_back({var, ref});
  // The store (and every decrypted secret) is gone before the caller starts its child.
  auto mgr = openSecretStore(cmd);
  if (!mgr) return Fail(mgr.error());
  return resolveEnv(*mgr, requests);
}

namespace {

// The specs are parsed before the store is opened, so a mistyped --env fails without a password
// prompt.
Status runSecretExec(cli::Command& cmd, const cli::Args& args) {
  auto requests = parseEnvRequests(cmd.GetStringSlice("env"));
  if (!requests) return Fail(requests.error());
  // Declared outside the block because the values must outlive the manager, which is destroyed at
  // the closing brace.
  Result<std::vector<std::string>> env = std::vector<std::string>();
  {
    // The store (and every decrypted secret) is gone before the command starts.
    auto mgr = openSecretStore(cmd);
    if (!mgr) return Fail(mgr.error());
    env = resolveEnv(*mgr, *requests);
    if (!env) return Fail(env.error());
  }
  // args[0] is the program and the rest are its arguments: "gh repo list" gives "gh" with {"repo",
  // "list"}. MinimumNArgs(1) at registration guarantees that begin() + 1 is valid.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  auto status = platform::RunProgram(args[0], rest, *env, {secrets::kMasterPasswordEnv});
  // Wiped before the status is looked at, so a program that could not be run leaves no values
  // behind either.
  for (auto& e : *env) platform::Wipe(e);
  if (!status) return Wrap(status.error(), "failed to run command");
  // A non-zero exit of the child is not an error of this command: a child ending with 3 has the 3
  // recorded here and the handler still returns Ok.
  cmd.SetExitStatus(*status);
  return Ok();
}

// --force on a stored secret: its one value is replaced; type, other data, tags and
// description stay. Checked and changed on the latest version of the store.
Status replaceValue(const cli::Command& cmd, secrets::Manager& mgr, const std::string& name,
                    const std::string& value) {
  return mgr.Update(name, [&](secrets::Secret& stored) -> Status {
    const std::string& type = stored.Type;
    // Only a --type the user actually typed can conflict. The option's default "generic" is not
    // compared, so --force works on a secret of another type when --type is left out.
    if (cmd.Changed("type") && cmd.GetString("type") != type) {
      return Failf(
          "secret '{}' is of type {}: --force replaces its value and keeps its type "
          "(leave out --type)",
          name, type);
    }
    auto it = stored.Data.find(std::string(secrets::ValueKey(type)));
    if (it == stored.Data.end()) {
      return Failf("secret '{}' (type {}) has no value that generate could replace", name, type);
    }
    // The old value is cleared first, because the assignment may release its buffer or overwrite
    // only part of it. Both refusals above return before the stored secret is touched.
    platform::Wipe(it->second);
    it->second = value;
    return Ok();
  });
}

// Shared by the early check in runSecretGenerate and the later one in storeNew, so the user reads
// the same message whichever notices the duplicate.
std::string existsMessage(const std::string& name) {
  return fmt::format("secret '{}' already exists (--force replaces its value and keeps the rest)",
                     name);
}

// A new secret of the --type option holding `value`; one that another run stored meanwhile
// is left alone.
Status storeNew(const cli::Command& cmd, secrets::Manager& mgr, const std::string& name,
                const std::string& value) {
  std::string type = cmd.GetString("type");
  secrets::SecretInput input;
  // The generated value is handed over as if the user had given the option that belongs to the
  // type's prompted field, so BuildSecretData treats it like typed input.
  if (const secrets::FieldSpec* f = secrets::PromptedField(type)) {
    input.options[std::string(f->flag)] = value;
  }
  auto data = secrets::BuildSecretData(type, input);
  // Both copies of the value, here and in data below, are wiped before their results are checked,
  // so the error returns need no clean-up of their own.
  secrets::WipeData(input.options);
  if (!data) return Fail(data.error());
  auto st = mgr.Add(name, type, *data, {}, "");
  secrets::WipeData(*data);
  if (!st && Is(st.error(), secrets::kSecretExists)) return Fail(existsMessage(name));
  return st;
}

Status runSecretGenerate(cli::Command& cmd, const cli::Args& args) {
  int length = cmd.GetInt("length");
  // The limits are cast to int so that the comparison stays signed: a length of -1 is refused here
  // and cannot become a huge size_t in the call to GeneratePassword.
  if (length < static_cast<int>(secrets::kMinPasswordLength) ||
      length > static_cast<int>(secrets::kMaxPasswordLength)) {
    return Failf("length must be between {} and {}", secrets::kMinPasswordLength,
                 secrets::kMaxPasswordLength);
  }
  const std::string& name = args[0];
  bool force = cmd.GetBool("force");
  // Without --force only a new secret can come of it: its type is checked before the unlock.
  if (auto st = secrets::CheckSecretRequest(cmd.GetString("type"), {}); !st && !force) return st;
  auto mgr = openSecretStore(cmd);
  if (!mgr) return Fail(mgr.error());
  // An early answer that saves generating a password for a name already taken. It does not decide
  // the outcome, since the store can change before the write.
  bool exists = mgr->Find(name) != nullptr;
  if (exists && !force) return Fail(existsMessage(name));
  auto password = secrets::GeneratePassword(static_cast<size_t>(length),
                                            secrets::PasswordAlphabet(cmd.GetBool("symbols")));
  if (!password) return Wrap(password.error(), "failed to generate password");
  // Whether it exists is decided again under the lock: another run may have stored or
  // deleted it meanwhile.
  Status st = Ok();
  if (force) st = replaceValue(cmd, *mgr, name, *password);
  // With --force, a secret that is not found falls through to being created. Any other failure of
  // replaceValue, such as a conflicting --type, is kept in st and returned.
  if (!force || (!st && Is(st.error(), secrets::kSecretNotFound))) {
    st = storeNew(cmd, *mgr, name, *password);
  }
  // Printed only after the store accepted the password, so --show never displays one that was not
  // saved.
  if (st) {
    print(cmd.Out(), fmt::format("{} Secret '{}' generated ({} characters)\n",
                                 successStyle().Render("✓"), name, length));
    if (cmd.GetBool("show")) print(cmd.Out(), *password + "\n");
  }
  platform::Wipe(*password);
  return st;
}

Status runSecretPasswd(cli::Command& cmd, const cli::Args&) {
  if (auto st = refusePasswordStdin(cmd, "'secret passwd', which reads the new password there");
      !st) {
    return st;
  }
  auto cfg = config::Load();
  if (!cfg) return Fail(cfg.error());
  // Refuses key-file stores before any unlocking. A store that is not initialized passes this test
  // and is left to openSecretStore.
  if (cfg->IsSecretsInitialized() &&
      cfg->Secrets.EncryptionMethod != secrets::kEncryptionPassword) {
    return Failf("'secret passwd' changes a master password; this store uses the {} method",
                 cfg->Secrets.EncryptionMethod);
  }
  // Unlock::Password skips the session's key, so an unlocked terminal alone is not enough to
  // change the password.
  auto mgr = openSecretStore(cmd, Unlock::Password);
  if (!mgr) return Fail(mgr.error());
  auto fresh = secrets::PromptNewPassword(
      cmd.Out(), "\nEnter new master password: ", "Confirm new master password: ");
  if (!fresh) return Fail(fresh.error());
  auto enc = secrets::NewPasswordEncryptor(*fresh);
  platform::Wipe(*fresh);
  if (!enc) return Fail(enc.error());
  if (auto st = mgr->ChangeEncryptor(std::move(*enc)); !st) {
    return Wrap(st.error(), "failed to save with the new password");
  }
  // openSecretStore already remembered the session before the change, so it is done again with the
  // changed manager. A failed save returns earlier and does not reach this.
  secrets::RememberSession(*cfg, *mgr);
  print(cmd.Out(), fmt::format("{} Master password changed\n", successStyle().Render("✓")));
  return Ok();
}

// Returns a view into s, so it must not outlive the argument. For " reset\r\n" the first kept
// index is 1 and the last is 5, giving length 5 and "reset". Input of white space alone gives an
// empty view.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

Status undoReset(cli::Command& cmd);

Status runSecretReset(cli::Command& cmd, const cli::Args&) {
  if (auto st = refusePasswordStdin(cmd, "'secret reset', which reads its confirmation there");
      !st) {
    return st;
  }
  // Undoing branches off before the settings are loaded and asks for no confirmation.
  if (cmd.GetBool("undo")) return undoReset(cmd);
  auto cfg = config::Load();
  if (!cfg) return Wrap(cfg.error(), "failed to load config");
  auto st = ask(platform::PromptStream(cmd.Out()),
                "This moves the secrets database and its key file to a backup in the secrets "
                "directory\nand sets the store up again. Type 'reset' to continue: ");
  if (!st) return st;
  auto line = platform::ReadAnswer();
  if (!line) return Wrap(line.error(), "failed to read the answer");
  // The match is exact apart from surrounding white space: "RESET", "y" or an empty line cancels.
  // Cancelling counts as success, and nothing has been moved yet.
  if (trimmed(line->text) != "reset") {
    print(cmd.Out(), "\nCancelled\n");
    return Ok();
  }
  // From here the old store is out of its place, so a failure of the set-up below has to go
  // through Undo. Begin may also pick up an earlier unfinished reset, which Resumed reports.
  auto reset = secrets::Reset::Begin();
  if (!reset) return Fail(reset.error());
  const std::string& backup = reset->BackupDir();
  print(cmd.Out(),
        reset->Resumed()
            ? fmt::format("{} Finishing the reset that did not finish; the old store "
                          "is in {}\n",
                          successStyle().Render("✓"), backup)
            : fmt::format("{} Old store moved to {}\n", successStyle().Render("✓"), backup));
  secrets::InitOptions options;
  options.Method = cmd.GetString("method");
  options.SSHKeyPath = cmd.GetString("ssh-key");
  options.Interactive = true;
  if (auto st = secrets::InitializeSecrets(*cfg, options, cmd.Out()); !st) {
    // If putting the store back fails as well, the user gets both messages and a hint. Finish is
    // not called on this path.
    if (auto undone = reset->Undo(); !undone) {
      Error both = WrapF(st.error(),
                         "the new set-up failed ({}), and putting the old store back failed too "
                         "({}); the old store is kept whole in {}",
                         st.error().Message(), undone.error().Message(), backup)
                       .error();
      return Fail(both.WithHint("run 'torvane secret reset --undo' to put it back"));
    }
    // Still an error although the old store is back, because the requested reset did not happen.
    return WrapF(st.error(),
                 "the new set-up failed, so the old store was put back (a copy stays in {}): {}",
                 backup, st.error().Message());
  }
  // Reached only once the new store is set up; finishing earlier would close the reset while Undo
  // could still be needed.
  return reset->Finish();
}

// Works on a reset left by an earlier run, which Pending looks up. Without one the command fails
// with Pending's error.
Status undoReset(cli::Command& cmd) {
  auto reset = secrets::Reset::Pending();
  if (!reset) return Fail(reset.error());
  if (auto st = reset->Undo(); !st) return st;
  print(cmd.Out(), fmt::format("{} The old store is back (a copy stays in {})\n",
                               successStyle().Render("✓"), reset->BackupDir()));
  return Ok();
}

// Two results are told apart: an error means locking failed, while a false value means there was
// nothing to forget, which still counts as success.
Status runSecretLock(cli::Command& cmd, const cli::Args&) {
  auto removed = secrets::LockSession();
  if (!removed) return Wrap(removed.error(), "failed to lock");
  print(cmd.Out(), *removed ? fmt::format("{} Secrets locked\n", successStyle().Render("✓"))
                            : "Secrets were not unlocked in this session\n");
  return Ok();
}

// The types a new secret of `secret generate` can have: those that need no value but the
// generated one.
std::string generatedTypeNames() {
  std::string names;
  for (const secrets::SecretTypeSpec& t : secrets::SecretTypes()) {
    // Both conditions matter: a type that needs further options fails the check with empty input,
    // and a type without a prompted field gives storeNew no place for the generated value.
    if (secrets::CheckSecretRequest(t.name, {}) && secrets::PromptedField(t.name) != nullptr) {
      names += (names.empty() ? "" : ", ") + std::string(t.name);
    }
  }
  return names;
}

constexpr const char* kExecLong =
    "Run a command with secret values in its environment.\n\n"
    "Each --env VAR=NAME[.FIELD] sets VAR to a field of a secret (by default its only field, or\n"
    "its \"value\"). The command runs directly, without a shell; values never appear in any\n"
    "argument list. The command's exit status becomes torvane's.";

constexpr const char* kExecExample =
    "  torvane secret exec --env GITHUB_TOKEN=github-token -- gh repo list\n"
    "  torvane secret exec --env SMTP_PASS=mail.password -- ./send-report.sh";

}  // namespace

// Flag names are plain strings that the handlers look up again, so renaming one here means
// changing the matching Get or Changed call too.
void addSecretToolCommands(cli::Command& secret) {
  auto& exec = secret.Add(newSubcommand("exec -- <command> [args...]",
                                        "Run a command with secrets in its environment", kExecLong,
                                        cli::MinimumNArgs(1), runSecretExec));
  exec.example = kExecExample;
  exec.Flags().StringSlice("env", "e", {}, "VAR=NAME[.FIELD]: set VAR to a secret's field");

  auto& gen = secret.Add(newSubcommand(
      "generate <name>", "Generate a random password and store it",
      "Generate a random password from the kernel's random source and store it as a new secret's "
      "value.\nIt is printed only with --show. An existing secret is replaced only with --force, "
      "which\nchanges its value (an SMTP secret's password) and nothing else.",
      cli::ExactArgs(1), runSecretGenerate));
  gen.Flags().Int("length", "l", 24, "Number of characters");
  gen.Flags().Bool("symbols", "", false, "Use punctuation characters as well");
  gen.Flags().String("type", "t", "generic", fmt::format("Secret type ({})", generatedTypeNames()));
  gen.Flags().Bool("show", "", false, "Print the generated password");
  gen.Flags().Bool("force", "", false,
                   "Replace the value of an existing secret (its type and other data stay)");

  secret.Add(newSubcommand("passwd", "Change the master password",
                           "Change the master password. The current one is asked first.",
                           cli::NoArgs(), runSecretPasswd));
  auto& reset = secret.Add(newSubcommand(
      "reset", "Move the store to a backup and set it up again",
      "Move the secrets database and its key file to a time-stamped backup in the secrets\n"
      "directory (nothing is deleted), then set the store up again as 'secret init' does.",
      cli::NoArgs(), runSecretReset));
  reset.Flags().String("method", "m", "", "Encryption method: password, ssh, age");
  reset.Flags().String("ssh-key", "", "", "Path to SSH private key");
  reset.Flags().Bool("undo", "", false,
                     "Put back the store of a reset that did not finish (from its backup)");
  secret.Add(newSubcommand("lock", "Forget the unlocked session at once",
                           "Forget the key this terminal session keeps, so that the next "
                           "command asks for the master password again.",
                           cli::NoArgs(), runSecretLock));
}

}  // namespace torvane::cmd
