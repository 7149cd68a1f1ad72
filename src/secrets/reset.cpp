#include "secrets/reset.hpp"

#include <vector>

#include "platform/fs.hpp"
#include "secrets/init.hpp"
#include "secrets/session.hpp"
#include "secrets/timestamp.hpp"

namespace torvane::secrets {
namespace {

// "backup-2026-12-16-013502" from the local time; a suffix when two resets share a second.
Result<std::string> makeBackupDir(const std::string& secrets_dir) {
  std::string stamp = Timestamp::Now().RFC3339().substr(0, 19);  // 2026-12-16T01:35:02
  std::string name = "backup-";
  for (char c : stamp) {
    if (c == 'T') {
      name += '-';
    } else if (c != ':') {
      name += c;
    }
  }
  std::string path = platform::JoinPath(secrets_dir, name);
  for (int n = 2;; ++n) {
    auto st = platform::MakeDir(path, platform::Protection::Private);
    if (st) return path;
    if (!Is(st.error(), platform::kExist) || n > 100) return Fail(st.error());
    path = platform::JoinPath(secrets_dir, name + "-" + std::to_string(n));
  }
}

}  // namespace

Result<std::string> BackUpStore(config::Config& config) {
  auto dir = config::GetSecretsDir();
  if (!dir) return Fail(dir.error());
  std::vector<std::string> names;
  for (std::string_view name : {kDatabaseFileName, kIdentityFileName}) {
    if (platform::PathExists(platform::JoinPath(*dir, name))) names.emplace_back(name);
  }
  auto backup = makeBackupDir(*dir);
  if (!backup) return Wrap(backup.error(), "failed to create backup directory");
  for (const auto& name : names) {
    auto st = platform::MovePath(platform::JoinPath(*dir, name), platform::JoinPath(*backup, name));
    if (!st) return Wrap(st.error(), "failed to move to backup");
  }
  (void)LockSession();
  config.Secrets.Initialized = false;
  if (auto st = config.Save(); !st) return Wrap(st.error(), "failed to update config");
  return *backup;
}

}  // namespace torvane::secrets
