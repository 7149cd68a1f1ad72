#include "cmd/secret_input.hpp"

#include <fmt/core.h>

#include "cmd/output.hpp"
#include "config/config.hpp"
#include "core/error_format.hpp"
#include "platform/password.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/encryption.hpp"
#include "secrets/init.hpp"
#include "secrets/session.hpp"

namespace torvane::cmd {

Status refusePasswordStdin(const cli::Command& cmd, std::string_view what) {
  if (!cmd.GetBool(kPasswordStdinFlag)) return Ok();
  return Failf("--password-stdin cannot be combined with {}: both would read standard input", what);
}

Result<std::string> readPasswordStdin() {
  auto line = platform::ReadLine();
  if (!line) return Wrap(line.error(), "failed to read password from standard input");
  if (line->text.empty()) return Fail("no password on standard input (--password-stdin)");
  return std::move(line->text);
}

Result<secrets::Manager> openSecretStore(const cli::Command& cmd, Unlock unlock) {
  if (auto st = platform::DisableCoreDumps(); !st) {
    return Wrap(st.error(), "failed to keep secrets out of core dumps");
  }
  bool from_stdin = cmd.GetBool(kPasswordStdinFlag);
  if (from_stdin && cmd.Changed("password")) {
    return Fail("--password and --password-stdin cannot be used together");
  }
  auto cfg = config::Load();
  if (!cfg) return Fail(cfg.error());
  bool by_password = cfg->Secrets.EncryptionMethod == secrets::kEncryptionPassword;
  std::string given = by_password ? cmd.GetString("password") : std::string();
  // Read only when it unlocks something, as --password is ignored for the key-file methods.
  if (from_stdin && by_password) {
    auto line = readPasswordStdin();
    if (!line) return Fail(line.error());
    given = std::move(*line);
  }
  // A password given for this run is checked against the database, not waved through by the
  // session's key; the environment variable stands for the session's own password and is not.
  if (unlock == Unlock::SessionFirst && given.empty()) {
    if (auto kept = secrets::OpenFromSession(*cfg)) return std::move(*kept);
  }
  auto password = secrets::PromptPasswordIfNeeded(*cfg, given, cmd.Out());
  platform::Wipe(given);
  if (!password) return Fail(password.error());
  // The passphrase of a protected SSH key is asked apart from the output, which may be piped.
  auto manager = secrets::LoadSecretsManager(*cfg, *password, cmd.Err());
  platform::Wipe(*password);
  if (manager) secrets::RememberSession(*cfg, *manager);
  return manager;
}

Result<std::string> readSecretValue(std::FILE* out, std::string_view what,
                                    std::string_view read_step) {
  if (!platform::StdinIsTerminal()) {
    auto all = platform::ReadAllInput();
    if (!all) return Wrap(all.error(), read_step);
    if (all->ends_with('\n')) {
      all->pop_back();
      if (all->ends_with('\r')) all->pop_back();
    }
    return all;
  }
  if (auto st = ask(out, fmt::format("Enter {}: ", what)); !st) return Fail(st.error());
  auto first = secrets::ReadPasswordLine(out);
  if (!first) return Wrap(first.error(), read_step);
  if (first->empty()) return first;
  if (auto st = ask(out, fmt::format("Confirm {}: ", what)); !st) {
    platform::Wipe(*first);
    return Fail(st.error());
  }
  auto second = secrets::ReadPasswordLine(out);
  if (!second) {
    platform::Wipe(*first);
    return Wrap(second.error(), read_step);
  }
  bool same = *first == *second;
  platform::Wipe(*second);
  if (!same) {
    platform::Wipe(*first);
    return Failf("the two {} entries do not match", what);
  }
  return first;
}

}  // namespace torvane::cmd
