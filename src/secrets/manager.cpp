/*
 * Holds the decrypted database in memory and sends lasting changes down one path. Set, Add,
 * Update, Delete and ChangeEncryptor pass an edit to change(), which locks the store, takes up a
 * newer file through refresh(), applies the edit and saves. Get follows the same steps only if the
 * lock is free at once. The const readers use db_ as last loaded and do not look at the file.
 */
#include "secrets/manager.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace torvane::secrets {

const ErrorKind kSecretNotFound{"secret not found"};
const ErrorKind kSecretExists{"secret already exists"};

namespace {

Error notFound(const std::string& name) {
  // The message carries the name, and the kind stays as the cause so that callers can still test
  // for it.
  return Error::WithCause(fmt::format("secret not found: {}", name), Error(kSecretNotFound));
}

// Filled by position, with {} in the place of Data, so the values are not even copied. A change to
// the order of Secret's fields must be followed here.
Secret withoutData(const Secret& s) { return Secret{s.ID, s.Name, s.Type, {}, s.Metadata}; }

}  // namespace

Manager::Manager(Storage storage, Database db) : storage_(std::move(storage)), db_(std::move(db)) {}
// Declaring the destructor suppresses the implicit moves, so they are defaulted by hand;
// NewManager needs them to return a Manager.
Manager::Manager(Manager&&) noexcept = default;
Manager& Manager::operator=(Manager&&) noexcept = default;
Manager::~Manager() { WipeDatabase(db_); }

Result<Manager> NewManager(Storage storage) {
  auto db = storage.Load();
  if (!db) return Wrap(db.error(), "failed to load secrets database");
  return Manager(std::move(storage), std::move(*db));
}

Status Manager::refresh() {
  auto latest = storage_.LoadIfChanged();
  if (!latest) return Wrap(latest.error(), "failed to load secrets database");
  // The outer result tells whether reading worked, the inner one whether there is a newer version.
  // The old copy is wiped before it is replaced, and pointers into it are invalid from then on.
  if (*latest) {
    WipeDatabase(db_);
    db_ = std::move(**latest);
  }
  return Ok();
}

Status Manager::change(const std::function<Status(Database&)>& edit) {
  // Held until the return, so it spans the reload, the edit and the save. Otherwise two runs could
  // start from the same version and the later save would drop the earlier change.
  auto lock = storage_.Lock();
  if (!lock) return Fail(lock.error());
  if (auto st = refresh(); !st) return st;
  // db_ is edited in place with no undo: whatever a failing edit had altered would stay in memory
  // and could go out with a later save.
  if (auto st = edit(db_); !st) return st;
  return storage_.Save(db_);
}

Status Manager::Set(const std::string& name, const SecretType& type,
                    const std::map<std::string, std::string>& data,
                    const std::vector<std::string>& tags, const std::string& description) {
  return put(name, type, data, tags, description, true);
}

Status Manager::Add(const std::string& name, const SecretType& type,
                    const std::map<std::string, std::string>& data,
                    const std::vector<std::string>& tags, const std::string& description) {
  return put(name, type, data, tags, description, false);
}

Status Manager::put(const std::string& name, const SecretType& type,
                    const std::map<std::string, std::string>& data,
                    const std::vector<std::string>& tags, const std::string& description,
                    bool replace) {
  if (name.empty()) return Fail("secret name cannot be empty");
  if (data.empty()) return Fail("secret data cannot be empty");
  return change([&](Database& db) -> Status {
    const Timestamp now = Timestamp::Now();
    auto it = db.Secrets.find(name);
    // Looked up inside the edit, so on the latest version: if two runs add the same name, the
    // second sees the first one's entry and fails.
    if (it != db.Secrets.end()) {
      if (!replace) {
        return Fail(
            Error::WithCause(fmt::format("secret already exists: {}", name), Error(kSecretExists)));
      }
      Secret& s = it->second;
      s.Type = type;
      // Replaces the whole map without merging: a secret holding "user" and "password" that is set
      // with "password" alone loses "user".
      s.Data = data;
      s.Metadata.UpdatedAt = now;
      if (!tags.empty()) s.Metadata.Tags = tags;
      if (!description.empty()) s.Metadata.Description = description;
      return Ok();
    }
    // Made before anything is inserted, so a failure here leaves the database unchanged, as
    // change() requires.
    auto id = NewUUID();
    if (!id) return Wrap(id.error(), "failed to generate secret id");
    Secret s;
    s.ID = std::move(*id);
    s.Name = name;
    s.Type = type;
    s.Data = data;
    s.Metadata.CreatedAt = now;
    s.Metadata.UpdatedAt = now;
    s.Metadata.Tags = tags;
    s.Metadata.Description = description;
    db.Secrets.emplace(name, std::move(s));
    return Ok();
  });
}

Status Manager::Update(const std::string& name, const std::function<Status(Secret&)>& edit) {
  return change([&](Database& db) -> Status {
    auto it = db.Secrets.find(name);
    if (it == db.Secrets.end()) return Fail(notFound(name));
    if (auto st = edit(it->second); !st) return st;
    // Set after the edit, so it overrides an UpdatedAt that the edit itself wrote.
    it->second.Metadata.UpdatedAt = Timestamp::Now();
    return Ok();
  });
}

void CountAccess(Secret& s) {
  s.Metadata.AccessCount++;
  s.Metadata.LastAccess = Timestamp::Now();
}

Result<Secret> Manager::Get(const std::string& name) {
  // Access accounting is best effort: a read must not fail because the save did, nor wait
  // for the runs that change the store (a count taken while one does is dropped), nor pay for
  // making the rename durable: a crash may lose the count, never the database. With the
  // lock, the count goes onto the latest version, so that it is saved.
  auto lock = storage_.Lock(std::chrono::milliseconds(0));
  // True only with the lock held and the newest version loaded; saving in any other case could
  // overwrite another run's changes with an older copy. If the lock is taken, a count of 5 becomes
  // 6 in memory and in the returned copy but stays 5 in the file.
  const bool latest = lock && refresh();
  auto it = db_.Secrets.find(name);
  if (it == db_.Secrets.end()) return Fail(notFound(name));
  CountAccess(it->second);
  if (latest) (void)storage_.Save(db_, platform::Durability::ContentOnly);
  return it->second;
}

Status Manager::ChangeEncryptor(Encryptor encryptor) {
  return change([&](Database&) -> Status {
    // The swap must come after the reload in change(), which still needs the old encryptor to read
    // the file, and before the save, which then writes with the new one.
    storage_.ReplaceEncryptor(std::move(encryptor));
    return Ok();
  });
}

const Secret* Manager::Find(const std::string& name) const {
  auto it = db_.Secrets.find(name);
  // Points into db_, which Get can also replace through refresh(), so the pointer must not be kept
  // across a Get.
  return it == db_.Secrets.end() ? nullptr : &it->second;
}

std::vector<Secret> Manager::List() const {
  std::vector<Secret> out;
  out.reserve(db_.Secrets.size());
  for (const auto& [name, s] : db_.Secrets) out.push_back(withoutData(s));
  // Sort by the record's name, which normally equals its key.
  std::sort(out.begin(), out.end(),
            [](const Secret& a, const Secret& b) { return a.Name < b.Name; });
  return out;
}

Status Manager::Delete(const std::string& name) {
  return change([&](Database& db) -> Status {
    // Failing here also keeps change() from saving a database in which nothing was deleted.
    if (db.Secrets.erase(name) == 0) return Fail(notFound(name));
    return Ok();
  });
}

std::vector<Secret> Manager::GetByTag(std::string_view tag) const {
  std::vector<Secret> out;
  for (const auto& [name, s] : db_.Secrets) {
    const auto& tags = s.Metadata.Tags;
    // A secret is added once even if it carries the tag twice, so a repeated tag does not make
    // FindDefaultSMTP report several secrets.
    if (std::find(tags.begin(), tags.end(), tag) != tags.end()) out.push_back(s);
  }
  return out;
}

std::vector<Secret> Manager::GetByType(std::string_view type) const {
  std::vector<Secret> out;
  for (const auto& [name, s] : db_.Secrets) {
    if (s.Type == type) out.push_back(withoutData(s));
  }
  return out;
}

Result<Secret> Manager::FindDefaultSMTP() const {
  auto found = GetByTag(kDefaultSMTPTag);
  if (found.empty()) return Fail("no default SMTP secret found (tag with 'smtp-tova')");
  if (found.size() > 1) {
    return Fail("multiple SMTP secrets with 'smtp-tova' tag found, please specify one");
  }
  return std::move(found.front());
}

}  // namespace torvane::secrets
