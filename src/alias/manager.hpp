// The user's alias store: the alias file and an in-memory copy kept in step with it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alias/parser.hpp"
#include "alias/types.hpp"
#include "core/error.hpp"
#include "platform/dir_lock.hpp"
#include "platform/filetime.hpp"

namespace torvane::alias {

extern const ErrorKind kAliasNotFound;  // "alias not found"
// "alias was not installed from a template": a template does not replace it without force.
extern const ErrorKind kNotFromTemplate;
// "short name taken by a command": `torvane <word>` runs the command of that word, never an alias.
extern const ErrorKind kShortNameTaken;

// An alias an import has stored, with the alias of the same name it replaced, if there was one.
struct StoredAlias {
  Alias stored;
  std::optional<Alias> replaced;
};
// Told, once the store is saved, about every alias an import or a template install stored.
using ImportObserver = std::function<void(const std::vector<StoredAlias>& stored)>;

class Manager {
 public:
  // Creates `dir` if needed and loads the alias file when it exists. `allowed` are the
  // commands the user allowed beyond the built-in list.
  static Result<Manager> New(const std::string& dir, std::vector<std::string> allowed = {});

  // Re-reads the file when it changed since this manager last read or wrote it.
  Status Load();
  Status Save();

  Result<std::vector<Alias>> List();
  Result<Alias> Get(const std::string& name);
  // Checks and stores `alias` under its Name, replacing one of the same name.
  Status Set(Alias alias);
  Status Delete(const std::string& name);
  Result<Alias> GetByShortName(const std::string& short_name);
  // Stores every alias of the file at `path`, all or none: each is checked first and the store
  // is written once. The number stored; `on_stored`, when set, is told of them once they are.
  Result<int> ImportFromFile(const std::string& path, const ImportObserver& on_stored = nullptr);
  // Stores the alias of the template file at `path`, which must define the alias `name` and no
  // other, marked as installed from a template. An alias of that name that the user made or
  // imported is replaced only with `force` (else kNotFromTemplate, and nothing is stored).
  Status InstallTemplateFile(const std::string& path, const std::string& name, bool force,
                             const ImportObserver& on_stored = nullptr);
  Status ExportToFile(const std::string& path);
  const std::string& GetAliasFile() const { return alias_file_; }
  // The command words an alias short name (given or generated) may not be: Set, imports and
  // template installs refuse them.
  void SetReservedWords(std::vector<std::string> words) { reserved_words_ = std::move(words); }
  // Aliases after a Load; 0 when it fails.
  int Count();
  // The time source for CreatedAt/UpdatedAt (tests step it instead of sleeping).
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  void SetClock(Clock clock) { clock_ = std::move(clock); }

 private:
  Manager(std::string alias_file, Validator validator)
      : alias_file_(std::move(alias_file)), validator_(validator), parser_(NewParser(validator)) {}

  // Held from the Load that a change starts with until its Save.
  Result<platform::DirLock> lockStore() const;
  // Set, and the alias of the same name it replaced (when `replaced` is given). With
  // `keep_own`, an alias of that name not installed from a template is kept.
  Status store(Alias alias, std::optional<Alias>* replaced, bool keep_own = false);
  // The rules every stored alias meets.
  Status checkAlias(const Alias& alias) const;
  // Puts `alias` into the map, keeping the CreatedAt of the one it replaces (returned).
  std::optional<Alias> put(Alias alias, std::chrono::system_clock::time_point now);

  // Fails with kShortNameTaken when the short name of `alias` is a reserved word.
  Status checkShortName(const Alias& alias) const;

  std::string alias_file_;
  std::vector<std::string> reserved_words_;
  std::map<std::string, Alias> aliases_;
  Validator validator_;
  Parser parser_;
  platform::FileStamp last_mod_time_{};
  Clock clock_ = [] { return std::chrono::system_clock::now(); };
};

inline Result<Manager> NewManager(const std::string& dir, std::vector<std::string> allowed = {}) {
  return Manager::New(dir, std::move(allowed));
}

}  // namespace torvane::alias
