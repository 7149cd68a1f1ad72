// Operations on the secrets of a loaded database; every change is saved at once. A change is
// made to the latest version of the file, under the store's lock, so that runs changing the
// store at the same time take turns and keep each other's changes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "secrets/storage.hpp"
#include "secrets/types.hpp"

namespace torvane::secrets {

extern const ErrorKind kSecretNotFound;  // "secret not found" (the message adds the name)
extern const ErrorKind kSecretExists;    // "secret already exists" (the message adds the name)

// Counts one access of `s`: its access count and last-access time.
void CountAccess(Secret& s);

class Manager {
 public:
  Manager(Storage storage, Database db);
  Manager(Manager&&) noexcept;
  Manager& operator=(Manager&&) noexcept;
  // Wipes the decrypted secrets.
  ~Manager();

  // Creates or updates a secret and saves. On update, tags and description change only
  // when given (non-empty); ID, creation time and access data stay.
  Status Set(const std::string& name, const SecretType& type,
             const std::map<std::string, std::string>& data, const std::vector<std::string>& tags,
             const std::string& description);
  // As Set, but fails with kSecretExists when the name is already stored.
  Status Add(const std::string& name, const SecretType& type,
             const std::map<std::string, std::string>& data, const std::vector<std::string>& tags,
             const std::string& description);
  // Applies `edit` to the latest version of the stored secret `name`, moves its UpdatedAt and
  // saves. An edit that fails must have changed nothing: nothing is saved then.
  Status Update(const std::string& name, const std::function<Status(Secret&)>& edit);
  // A copy with data; counts the access and saves (a failed save is ignored).
  Result<Secret> Get(const std::string& name);
  // The stored secret, or null; nothing is recorded. Valid until the next change.
  const Secret* Find(const std::string& name) const;
  // Copies without data, sorted by name; nothing is recorded.
  std::vector<Secret> List() const;
  Status Delete(const std::string& name);
  // Copies with data of every secret carrying `tag` (exact comparison).
  std::vector<Secret> GetByTag(std::string_view tag) const;
  // Copies without data of every secret of `type`.
  std::vector<Secret> GetByType(std::string_view type) const;
  // The one secret tagged "smtp-tova", with data; no access is recorded.
  Result<Secret> FindDefaultSMTP() const;

  // Encrypts the database anew with `encryptor` (a changed master password) and saves it.
  Status ChangeEncryptor(Encryptor encryptor);

  const Storage& GetStorage() const { return storage_; }
  Storage& GetStorage() { return storage_; }

 private:
  // Under the store's lock: takes up what another run saved since this one read the file.
  Status refresh();
  // Every change: under the store's lock, `edit` is applied to the latest version of the
  // database, which is then saved (not when `edit` fails: it must have changed nothing).
  Status change(const std::function<Status(Database&)>& edit);
  Status put(const std::string& name, const SecretType& type,
             const std::map<std::string, std::string>& data, const std::vector<std::string>& tags,
             const std::string& description, bool replace);

  Storage storage_;
  Database db_;
};

// Loads the database through `storage`.
Result<Manager> NewManager(Storage storage);

}  // namespace torvane::secrets
