/*
 * Moves the settings between the Config record and its TOML file, and locates the directories and
 * keys around them. Load reads the file and passes it through ParseConfig and decode; Save goes
 * the other way through MarshalConfig and replaces the file. Each key is spelled once in decode
 * and once in MarshalConfig, so a new setting must be added to both. Keys that decode does not
 * know are ignored, and are therefore gone after the next Save.
 */
#include "config/config.hpp"

#include <fmt/core.h>

#include <optional>

#include "core/data_dir.hpp"
#include "core/error_format.hpp"
#include "core/toml.hpp"
#include "core/toml_text.hpp"
#include "core/utf8.hpp"
#include "platform/fs.hpp"
#include "platform/replace.hpp"

namespace torvane::config {

namespace {

// Works out the path without creating anything here; callers that need the directory make it
// themselves.
Result<std::string> dataDir() {
  auto home = platform::HomeDir();
  if (!home) return Wrap(home.error(), "failed to get home directory");
  return data_dir::Root(*home);
}

// The check comes before the first append, so a rejected value leaves `out` as it was.
Status appendString(std::string& out, std::string_view key, std::string_view value) {
  // TOML text must be valid UTF-8; a value that is not would make the file unreadable.
  if (!utf8::IsValid(value)) return Failf("value of {} is not valid UTF-8", key);
  out.append(key);
  out.append(" = ");
  AppendTomlBasicString(out, value);
  out += '\n';
  return Ok();
}

void appendBool(std::string& out, std::string_view key, bool value) {
  out += fmt::format("{} = {}\n", key, value ? "true" : "false");
}

// Decodes keys of one table into fields, keeping the first type error.
class TableReader {
 public:
  // Keeps a reference to the caller's status, so several readers can share one: after the first
  // error, each later Key call does nothing.
  TableReader(const toml::table* table, std::string_view path, Status& status)
      : table_(table), path_(path), status_(status) {}

  // A missing key leaves the field untouched. Returns the reader itself so that calls can be
  // chained.
  template <typename T>
  TableReader& Key(std::string_view key, T& field) {
    if (table_ == nullptr || !status_) return *this;
    const toml::node* node = table_->get(key);
    if (node == nullptr) return *this;
    // value_exact converts nothing: `auto_lock_minutes = "15"` or `= 15.0` is an error, as is
    // `colors = 1`.
    std::optional<T> value = node->value_exact<T>();
    if (!value) {
      const auto& where = node->source().begin;
      // Root keys have an empty path and are named alone, such as "version"; others get their
      // table in front, such as "ui.colors".
      std::string name = path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key);
      status_ = Failf("{}: wrong type (line {}, column {})", name, where.line, where.column);
      return *this;
    }
    field = std::move(*value);
    return *this;
  }

 private:
  const toml::table* table_;
  std::string_view path_;
  Status& status_;
};

// A missing table is fine (its fields stay empty); anything else than a table is not.
const toml::table* subTable(const toml::table& root, std::string_view key, Status& status) {
  const toml::node* node = root.get(key);
  // After an earlier error this also returns null, so the first message is kept and the caller's
  // reader stays idle.
  if (node == nullptr || !status) return nullptr;
  if (!node->is_table()) {
    status = Failf("{}: expected a table", key);
    return nullptr;
  }
  return node->as_table();
}

// An array of strings; anything else in it is a type error naming the key.
Status stringList(const toml::table& table, std::string_view key, std::vector<std::string>& out) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return Ok();
  const toml::array* items = node->as_array();
  // Starts false for a value that is not an array, so the copying loop further down is reached
  // only with a valid `items`. An empty array passes and adds nothing.
  bool all_strings = items != nullptr;
  if (items != nullptr) {
    for (const auto& item : *items) all_strings = all_strings && item.is_string();
  }
  if (!all_strings) {
    const auto& where = node->source().begin;
    return Failf("aliases.{}: wrong type (line {}, column {})", key, where.line, where.column);
  }
  for (const auto& item : *items) out.push_back(std::string(*item.value<std::string>()));
  return Ok();
}

// `st` runs through all the tables in turn, so the error reported is the first in this order, not
// necessarily the first in the file. On failure `c` may be partly filled; ParseConfig then
// discards it.
Status decode(const toml::table& root, Config& c) {
  Status st;
  TableReader(&root, "", st).Key("version", c.Version);
  TableReader(subTable(root, "secrets", st), "secrets", st)
      .Key("encryption_method", c.Secrets.EncryptionMethod)
      .Key("ssh_key_path", c.Secrets.SSHKeyPath)
      .Key("age_identity_path", c.Secrets.AgeIdentityPath)
      .Key("auto_lock_minutes", c.Secrets.AutoLockMinutes)
      .Key("audit_enabled", c.Secrets.AuditEnabled)
      .Key("initialized", c.Secrets.Initialized);
  TableReader(subTable(root, "general", st), "general", st)
      .Key("check_updates", c.General.CheckUpdates)
      .Key("telemetry", c.General.Telemetry)
      .Key("editor", c.General.Editor);
  TableReader(subTable(root, "ui", st), "ui", st)
      .Key("colors", c.UI.Colors)
      .Key("emojis", c.UI.Emojis)
      .Key("verbose", c.UI.Verbose);
  if (const toml::table* aliases = subTable(root, "aliases", st)) {
    if (auto st2 = stringList(*aliases, "allowed_commands", c.Aliases.AllowedCommands); !st2) {
      st = st2;
    }
  }
  return st;
}

}  // namespace

// Fields not set here keep their empty or false value: no encryption method, not initialised,
// telemetry and verbose off.
Config DefaultConfig() {
  Config c;
  c.Version = "1.0";
  c.Secrets.AutoLockMinutes = 15;
  c.Secrets.AuditEnabled = true;
  c.General.CheckUpdates = true;
  c.General.Editor = platform::GetenvOr("EDITOR");
  c.UI.Colors = true;
  c.UI.Emojis = true;
  return c;
}

// Creates the directory even when called only for reading, so Load has this side effect too.
Result<std::string> GetConfigPath() {
  auto dir = dataDir();
  if (!dir) return dir;
  if (auto st = platform::MkdirAll(*dir, platform::Protection::Shared); !st) {
    return Wrap(st.error(), "failed to create .torvane directory");
  }
  return platform::JoinPath(*dir, data_dir::kConfigFile);
}

// Writes the tables in a fixed order and stops at the first value that cannot be written.
Result<std::string> MarshalConfig(const Config& c) {
  std::string out;
  // With `omit_empty` an empty value gets no line at all; it reads back as empty, because decode
  // leaves fields without a key alone.
  auto str = [&](std::string_view key, const std::string& value, bool omit_empty) -> Status {
    if (omit_empty && value.empty()) return Ok();
    return appendString(out, key, value);
  };
  // Must come before the first table header: in TOML a key after "[secrets]" would belong to that
  // table.
  if (auto st = str("version", c.Version, false); !st) return Fail(st.error());
  out += "\n[secrets]\n";
  if (auto st = str("encryption_method", c.Secrets.EncryptionMethod, false); !st) {
    return Fail(st.error());
  }
  if (auto st = str("ssh_key_path", c.Secrets.SSHKeyPath, true); !st) return Fail(st.error());
  if (auto st = str("age_identity_path", c.Secrets.AgeIdentityPath, true); !st) {
    return Fail(st.error());
  }
  out += fmt::format("auto_lock_minutes = {}\n", c.Secrets.AutoLockMinutes);
  appendBool(out, "audit_enabled", c.Secrets.AuditEnabled);
  appendBool(out, "initialized", c.Secrets.Initialized);
  out += "\n[general]\n";
  appendBool(out, "check_updates", c.General.CheckUpdates);
  appendBool(out, "telemetry", c.General.Telemetry);
  if (auto st = str("editor", c.General.Editor, true); !st) return Fail(st.error());
  out += "\n[ui]\n";
  appendBool(out, "colors", c.UI.Colors);
  appendBool(out, "emojis", c.UI.Emojis);
  appendBool(out, "verbose", c.UI.Verbose);
  // The table is left out when the list is empty. Two names give `allowed_commands = ["git",
  // "jq"]`, the comma being written before each name but the first.
  if (!c.Aliases.AllowedCommands.empty()) {
    out += "\n[aliases]\nallowed_commands = [";
    for (size_t i = 0; i < c.Aliases.AllowedCommands.size(); ++i) {
      const std::string& name = c.Aliases.AllowedCommands[i];
      if (!utf8::IsValid(name)) return Fail("an allowed alias command is not valid UTF-8");
      if (i > 0) out += ", ";
      AppendTomlBasicString(out, name);
    }
    out += "]\n";
  }
  return out;
}

// Turns the parser's exception into a Result, so callers see one kind of error.
Result<Config> ParseConfig(std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    return Failf("{} (line {}, column {})", e.description(), where.line, where.column);
  }
  // Starts from an empty record, not from DefaultConfig(): a file without auto_lock_minutes yields
  // 0, not 15.
  Config c;
  if (auto st = decode(root, c); !st) return Fail(st.error());
  return c;
}

Result<Config> Load() {
  auto path = GetConfigPath();
  if (!path) return Fail(path.error());
  auto text = platform::ReadFile(*path);
  if (!text) {
    // Only a missing file stands for the defaults. Any other read error is reported, so a caller
    // does not mistake an unreadable file for a fresh setup.
    if (Is(text.error(), platform::kNotExist)) return DefaultConfig();
    return Wrap(text.error(), "failed to read config");
  }
  auto c = ParseConfig(*text);
  if (!c) return Wrap(c.error(), "failed to parse config");
  return c;
}

Status Config::Save() const {
  auto path = GetConfigPath();
  if (!path) return Fail(path.error());
  // The text is complete before the file is touched, so a value that cannot be written leaves the
  // existing settings in place.
  auto text = MarshalConfig(*this);
  if (!text) return Wrap(text.error(), "failed to marshal config");
  if (auto st = platform::ReplaceFile(*path, *text, platform::Protection::Shared); !st) {
    if (Is(st.error(), platform::kRenameFailed)) return Wrap(st.error(), "failed to save config");
    return Wrap(st.error(), "failed to write config");
  }
  return Ok();
}

// Only the path belonging to `method` is set; a path stored for another method stays. For
// "password" `key_path` is ignored.
Status Config::SetSecretsInitialized(std::string_view method, std::string_view key_path) {
  Secrets.Initialized = true;
  Secrets.EncryptionMethod = std::string(method);
  if (method == "age") {
    Secrets.AgeIdentityPath = std::string(key_path);
  } else if (method == "ssh") {
    Secrets.SSHKeyPath = std::string(key_path);
  } else if (method != "password") {
    return Failf("invalid encryption method: {}", method);
  }
  return Save();
}

Result<std::string> GetSecretsDir() {
  auto dir = dataDir();
  if (!dir) return dir;
  std::string secrets = platform::JoinPath(*dir, data_dir::kSecretsDir);
  // Parents get the usual 0755; only the secrets directory itself is private.
  Status st = platform::MkdirAll(*dir, platform::Protection::Shared);
  // Runs only if the parent was made, so `st` holds the first failure and one check covers both
  // steps.
  if (st) st = platform::MkdirAll(secrets, platform::Protection::Private);
  if (!st) return Wrap(st.error(), "failed to create secrets directory");
  // A directory made earlier by hand or by another tool may be too open.
  if (auto owner_only = platform::IsOwnerOnly(secrets); owner_only && !*owner_only) {
    (void)platform::Protect(secrets, platform::Protection::Private);
  }
  return secrets;
}

// The order of the names is the preference: with both files present, id_ed25519 wins. Only
// existence is tested, not whether the key can be read or used.
std::string GetDefaultSSHKeyPath() {
  std::string home = platform::HomeDir().value_or("");
  for (std::string_view name : {"id_ed25519", "id_rsa"}) {
    std::string candidate = platform::JoinPath(home, fmt::format(".ssh/{}", name));
    if (platform::PathExists(candidate)) return candidate;
  }
  return "";
}

// Looks at the disk on every call, so the answer follows keys added or removed while the program
// runs.
bool HasSSHKey() { return !GetDefaultSSHKeyPath().empty(); }

}  // namespace torvane::config
