/*
 * Keeps a map of aliases in step with one alias file that several runs may change. A change takes
 * the directory lock, calls Load to pick up the latest file, edits aliases_ and calls Save; the
 * order matters because Save writes the whole map. Plain reads call Load without the lock, since
 * Save swaps the file by rename. Set and InstallTemplateFile go through store, while
 * ImportFromFile takes the same steps itself to write many aliases at once. last_mod_time_ decides
 * whether Load parses the file again.
 */
#include "alias/manager.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "alias/writer.hpp"
#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "platform/dir_lock.hpp"
#include "platform/fs.hpp"
#include "platform/replace.hpp"
#include "ui/sanitize.hpp"

namespace torvane::alias {

const ErrorKind kAliasNotFound{"alias not found"};
const ErrorKind kNotFromTemplate{"alias was not installed from a template"};
const ErrorKind kShortNameTaken{"short name taken by a command"};

// An existing file that fails to load makes New fail too. A missing one is no error: the map
// starts empty and the first Save creates the file.
Result<Manager> Manager::New(const std::string& dir, std::vector<std::string> allowed) {
  if (auto st = platform::MkdirAll(dir, platform::Protection::Shared); !st) {
    return Wrap(st.error(), "failed to create alias directory");
  }
  Manager m(platform::JoinPath(dir, data_dir::kAliasFile), NewValidator(std::move(allowed)));
  if (platform::PathExists(m.alias_file_)) {
    if (auto st = m.Load(); !st) return Wrap(st.error(), "failed to load aliases");
  }
  return m;
}

Status Manager::Load() {
  // The stamp is taken before the file is read. If another run replaces the file in between, the
  // older stamp is recorded with the newer content and the next Load simply parses again; in the
  // other order, old content could be kept under a new stamp.
  auto mtime = platform::Stamp(alias_file_);
  if (!mtime) {
    if (Is(mtime.error(), platform::kNotExist)) {
      aliases_.clear();
      return Ok();
    }
    return Wrap(mtime.error(), "failed to stat alias file");
  }
  // An empty map does not count as up to date. The two paths that clear it leave last_mod_time_
  // alone, so the next Load has to look at the file again.
  if (*mtime == last_mod_time_ && !aliases_.empty()) return Ok();
  auto file = parser_.ParseFile(alias_file_);
  if (!file) {
    // The file Save writes for an empty store holds only the table header.
    if (Is(file.error(), kNoAliases)) {
      aliases_.clear();
      return Ok();
    }
    return Wrap(file.error(), "failed to parse alias file");
  }
  aliases_ = std::move(file->Aliases);
  last_mod_time_ = *mtime;
  return Ok();
}

// The lock is on the directory because Save puts a new file in place of the old one. The caller
// has to keep the returned object alive until its Save is done.
Result<platform::DirLock> Manager::lockStore() const {
  // Runs that change the store take turns, and each one changes the latest file: otherwise
  // two runs that read the same version would each write it back with only their own change.
  auto lock = platform::DirLock::Acquire(platform::DirName(alias_file_));
  if (!lock) return Wrap(lock.error(), "failed to lock alias file");
  return lock;
}

Status Manager::Save() {
  auto bytes = EncodeAliasFile(AliasFile{aliases_});
  if (!bytes) return Wrap(bytes.error(), "failed to marshal aliases");
  // Replaced by rename rather than rewritten in place: a crash or a full disk must never
  // leave a half-written store that no later run can load.
  if (auto st = platform::ReplaceFile(alias_file_, *bytes, platform::Protection::Shared); !st) {
    return Wrap(st.error(), "failed to write alias file");
  }
  // With the stamp of its own write recorded, the next Load keeps aliases_ without parsing. If the
  // stamp cannot be read, the old one stays and the next Load reads the file.
  if (auto mtime = platform::Stamp(alias_file_)) last_mod_time_ = *mtime;
  return Ok();
}

Result<std::vector<Alias>> Manager::List() {
  if (auto st = Load(); !st) return Fail(st.error());
  std::vector<Alias> out;
  out.reserve(aliases_.size());
  for (const auto& [name, a] : aliases_) out.push_back(a);
  return out;
}

Result<Alias> Manager::Get(const std::string& name) {
  if (auto st = Load(); !st) return Fail(st.error());
  auto it = aliases_.find(name);
  if (it == aliases_.end()) return WrapF(kAliasNotFound, "{}: {}", kAliasNotFound.text, name);
  return it->second;
}

Status Manager::Set(Alias alias) { return store(std::move(alias), nullptr); }

// Until SetReservedWords is called the list is empty and no short name is refused.
Status Manager::checkShortName(const Alias& alias) const {
  const std::string short_name = alias.GenerateShortName();
  if (std::find(reserved_words_.begin(), reserved_words_.end(), short_name) ==
      reserved_words_.end()) {
    return Ok();
  }
  const std::string word = ui::SanitizeForTerminal(short_name);
  return WrapF(kShortNameTaken,
               "short name '{}' of alias '{}' is the command 'torvane {}', which never runs an "
               "alias",
               word, ui::SanitizeForTerminal(alias.Name), word);
}

Status Manager::checkAlias(const Alias& alias) const {
  if (auto st = alias.Validate(); !st) return Wrap(st.error(), "invalid alias");
  if (auto st = checkShortName(alias); !st) return st;
  if (auto st = validator_.ValidateAlias(alias); !st) {
    return Wrap(st.error(), "security validation failed");
  }
  return Ok();
}

// Copies the old entry out before overwriting it, for its CreatedAt and for the caller's report.
// Only the map changes here: the caller has to Save, and to put the old map back if that fails.
std::optional<Alias> Manager::put(Alias alias, std::chrono::system_clock::time_point now) {
  std::optional<Alias> previous;
  if (auto it = aliases_.find(alias.Name); it != aliases_.end()) previous = it->second;
  alias.CreatedAt = previous ? previous->CreatedAt : now;
  alias.UpdatedAt = now;
  aliases_.insert_or_assign(alias.Name, std::move(alias));
  return previous;
}

Status Manager::store(Alias alias, std::optional<Alias>* replaced, bool keep_own) {
  auto lock = lockStore();
  if (!lock) return Fail(lock.error());
  if (auto st = Load(); !st) return st;
  if (auto st = checkAlias(alias); !st) return st;
  // Checked under the lock: the alias of this name is the one the file holds now.
  auto it = aliases_.find(alias.Name);
  // An alias that came from a template is replaced even with keep_own; only one of another origin
  // stops the call.
  if (keep_own && it != aliases_.end() && it->second.Origin != AliasOrigin::Template) {
    return WrapF(kNotFromTemplate,
                 "alias '{}' was not installed from a template: use --force to replace it",
                 alias.Name);
  }
  // While the file's stamp is unchanged, Load trusts aliases_. An edit left in the map after a
  // failed Save would then be listed although the file does not hold it, so the whole map is
  // restored.
  auto before = aliases_;
  std::optional<Alias> previous = put(std::move(alias), clock_());
  if (auto st = Save(); !st) {
    aliases_ = std::move(before);
    return Wrap(st.error(), "failed to save alias");
  }
  if (replaced != nullptr) *replaced = std::move(previous);
  return Ok();
}

Status Manager::Delete(const std::string& name) {
  auto lock = lockStore();
  if (!lock) return Fail(lock.error());
  if (auto st = Load(); !st) return st;
  auto it = aliases_.find(name);
  if (it == aliases_.end()) return WrapF(kAliasNotFound, "{}: {}", kAliasNotFound.text, name);
  aliases_.erase(it);
  if (auto st = Save(); !st) return Wrap(st.error(), "failed to save after delete");
  return Ok();
}

Result<Alias> Manager::GetByShortName(const std::string& short_name) {
  if (auto st = Load(); !st) return Fail(st.error());
  // The map is ordered by name, so when two aliases share a short name the one whose name sorts
  // first is returned.
  for (const auto& [name, a] : aliases_) {
    if (a.ShortName == short_name || a.GenerateShortName() == short_name) return a;
  }
  return WrapF(kAliasNotFound, "{}: short name '{}'", kAliasNotFound.text, short_name);
}

Result<int> Manager::ImportFromFile(const std::string& path, const ImportObserver& on_stored) {
  auto file = parser_.ParseFile(path);
  if (!file) return Wrap(file.error(), "failed to parse import file");
  // Every alias is checked before the store changes, and the store is written once: an import
  // is applied whole or not at all, and costs one write however many aliases it holds.
  for (auto& [name, a] : file->Aliases) {
    a.Name = name;
    // What a file claims about itself does not count: an imported alias is the user's.
    a.Origin = AliasOrigin::User;
    // ParseFile has already applied Validate and the same validator; what checkAlias adds at this
    // point is the reserved-word rule.
    if (auto st = checkAlias(a); !st) {
      return WrapF(st.error(), "failed to import alias '{}': {}", name, st.error().Message());
    }
  }
  auto lock = lockStore();
  if (!lock) return Fail(lock.error());
  if (auto st = Load(); !st) return Fail(st.error());
  auto before = aliases_;
  // One time for the whole import, so its aliases share the same UpdatedAt.
  const auto now = clock_();
  std::vector<StoredAlias> stored;
  stored.reserve(file->Aliases.size());
  for (const auto& [name, a] : file->Aliases) {
    auto replaced = put(a, now);
    // Read back from the map because put sets the timestamps there, not in the parsed copy.
    stored.push_back({aliases_.at(name), std::move(replaced)});
  }
  if (auto st = Save(); !st) {
    aliases_ = std::move(before);
    return Fail(st.error());
  }
  if (on_stored) on_stored(stored);
  return static_cast<int>(stored.size());
}

Status Manager::InstallTemplateFile(const std::string& path, const std::string& name, bool force,
                                    const ImportObserver& on_stored) {
  auto file = parser_.ParseFile(path);
  if (!file) return Wrap(file.error(), "failed to parse import file");
  // A template names the one alias it installs; anything more would be stored unannounced.
  std::vector<std::string> others;
  for (const auto& [other, a] : file->Aliases) {
    if (other != name) others.push_back(ui::Quote(other));
  }
  auto it = file->Aliases.find(name);
  // ParseFile refuses a file without aliases, so `others` holds at least one name here and the
  // message can say what the file defines instead.
  if (it == file->Aliases.end()) {
    return Failf("the template file does not define the alias {} but {}; nothing was stored",
                 ui::Quote(name), strings::Join(others, ", "));
  }
  if (!others.empty()) {
    return Failf("the template file defines other aliases besides {}: {}; nothing was stored",
                 ui::Quote(name), strings::Join(others, ", "));
  }
  Alias a = it->second;
  // A downloaded alias never gets to hand one of the user's secrets to a tool.
  if (!a.Env.empty()) {
    return Failf("the template alias {} asks for secrets in its environment ({}); templates may "
                 "not, so nothing was stored",
                 ui::Quote(name), ui::Quote(strings::Join(a.Env, " ")));
  }
  a.Origin = AliasOrigin::Template;
  std::optional<Alias> replaced;
  // Without force, store runs with keep_own: a template may update an earlier template install,
  // but not an alias of the user's.
  if (auto st = store(a, &replaced, !force); !st) return st;
  if (on_stored) on_stored({{std::move(a), std::move(replaced)}});
  return Ok();
}

Status Manager::ExportToFile(const std::string& path) {
  if (auto st = Load(); !st) return st;
  auto bytes = EncodeAliasFile(AliasFile{aliases_});
  if (!bytes) return Wrap(bytes.error(), "failed to marshal aliases");
  if (auto st = platform::ReplaceFile(path, *bytes, platform::Protection::Shared); !st) {
    return Wrap(st.error(), "failed to write export file");
  }
  return Ok();
}

int Manager::Count() {
  if (!Load()) return 0;
  return static_cast<int>(aliases_.size());
}

}  // namespace torvane::alias
