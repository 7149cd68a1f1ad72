#include "secrets/manager.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace torvane::secrets {

const ErrorKind kSecretNotFound{"secret not found"};

namespace {

Error notFound(const std::string& name) {
  return Error::WithCause(fmt::format("secret not found: {}", name), Error(kSecretNotFound));
}

Secret withoutData(const Secret& s) { return Secret{s.ID, s.Name, s.Type, {}, s.Metadata}; }

}  // namespace

Manager::Manager(Storage storage, Database db) : storage_(std::move(storage)), db_(std::move(db)) {}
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
  if (*latest) {
    WipeDatabase(db_);
    db_ = std::move(**latest);
  }
  return Ok();
}

Status Manager::Set(const std::string& name, const SecretType& type,
                    const std::map<std::string, std::string>& data,
                    const std::vector<std::string>& tags, const std::string& description) {
  if (name.empty()) return Fail("secret name cannot be empty");
  if (data.empty()) return Fail("secret data cannot be empty");
  auto lock = storage_.Lock();
  if (!lock) return Fail(lock.error());
  if (auto st = refresh(); !st) return st;
  const Timestamp now = Timestamp::Now();
  auto it = db_.Secrets.find(name);
  if (it != db_.Secrets.end()) {
    Secret& s = it->second;
    s.Type = type;
    s.Data = data;
    s.Metadata.UpdatedAt = now;
    if (!tags.empty()) s.Metadata.Tags = tags;
    if (!description.empty()) s.Metadata.Description = description;
  } else {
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
    db_.Secrets.emplace(name, std::move(s));
  }
  return storage_.Save(db_);
}

Result<Secret> Manager::Get(const std::string& name) {
  auto it = db_.Secrets.find(name);
  if (it == db_.Secrets.end()) return Fail(notFound(name));
  it->second.Metadata.AccessCount++;
  it->second.Metadata.LastAccess = Timestamp::Now();
  // Access accounting is best effort: a read must not fail because the save did, nor wait
  // for the runs that change the store (a count taken while one does is dropped), nor pay for
  // making the rename durable: a crash may lose the count, never the database.
  if (auto lock = storage_.Lock(std::chrono::milliseconds(0))) {
    (void)storage_.Save(db_, platform::Durability::ContentOnly);
  }
  return it->second;
}

Status Manager::ChangeEncryptor(Encryptor encryptor) {
  auto lock = storage_.Lock();
  if (!lock) return Fail(lock.error());
  if (auto st = refresh(); !st) return st;
  storage_.ReplaceEncryptor(std::move(encryptor));
  return storage_.Save(db_);
}

const Secret* Manager::Find(const std::string& name) const {
  auto it = db_.Secrets.find(name);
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
  auto lock = storage_.Lock();
  if (!lock) return Fail(lock.error());
  if (auto st = refresh(); !st) return st;
  auto it = db_.Secrets.find(name);
  if (it == db_.Secrets.end()) return Fail(notFound(name));
  db_.Secrets.erase(it);
  return storage_.Save(db_);
}

std::vector<Secret> Manager::GetByTag(std::string_view tag) const {
  std::vector<Secret> out;
  for (const auto& [name, s] : db_.Secrets) {
    const auto& tags = s.Metadata.Tags;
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
