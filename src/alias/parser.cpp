/*
 * Turns the TOML text of an alias file into checked Alias values. ParseFile reads the bytes and
 * hands them to Parse, which calls decode for the structure and types and then applies the rules
 * of Alias and of the validator to each entry. Failures carry an ErrorKind that callers can test
 * for; Manager::Load, for one, treats kNoAliases as an empty store and not as a failure.
 */
#include "alias/parser.hpp"

#include <fmt/core.h>

#include <chrono>

#include "core/error_format.hpp"
#include "core/toml.hpp"
#include "platform/fs.hpp"

namespace torvane::alias {

const ErrorKind kInvalidTOML{"invalid TOML syntax"};
const ErrorKind kEmptyFile{"empty .trove file"};
const ErrorKind kNoAliases{"no aliases defined in .trove file"};
const ErrorKind kFileNotFound{".trove file not found"};
const ErrorKind kFileNotReadable{".trove file not readable"};

namespace {

Unexpected decodeError(const toml::node& node, std::string_view what) {
  return WrapF(kInvalidTOML, "{}: line {}: {}", kInvalidTOML.text, node.source().begin.line, what);
}

// A missing key reads as empty; any other type than a string is an error.
Status readString(const toml::table& table, std::string_view key, const std::string& path,
                  std::string& out) {
  // `out` is left untouched when the key is absent, so the caller's initial value stands.
  const toml::node* node = table.get(key);
  if (node == nullptr) return Ok();
  const auto* value = node->as_string();
  if (value == nullptr) {
    return decodeError(*node, fmt::format("'{}.{}' must be a string", path, key));
  }
  out = value->get();
  return Ok();
}

// Appends to `out` item by item, so after an error it may hold the items before the bad one;
// decodeAlias then drops the whole alias.
Status readStringArray(const toml::table& table, std::string_view key, const std::string& path,
                       std::vector<std::string>& out) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return Ok();
  const auto* array = node->as_array();
  if (array == nullptr) {
    return decodeError(*node, fmt::format("'{}.{}' must be an array of strings", path, key));
  }
  for (const auto& item : *array) {
    const auto* value = item.as_string();
    if (value == nullptr) {
      return decodeError(item, fmt::format("'{}.{}' must be an array of strings", path, key));
    }
    out.push_back(value->get());
  }
  return Ok();
}

// Checks types only. A missing command or a bad name gets through here and is left to the checks
// in Parse. Keys that are not read below are ignored.
Result<Alias> decodeAlias(const std::string& name, const toml::node& node) {
  const std::string path = fmt::format("alias.{}", name);
  const auto* table = node.as_table();
  if (table == nullptr) return decodeError(node, fmt::format("'{}' must be a table", path));
  Alias a;
  a.Name = name;
  if (auto st = readString(*table, "short", path, a.ShortName); !st) return Fail(st.error());
  if (auto st = readString(*table, "description", path, a.Description); !st) {
    return Fail(st.error());
  }
  if (auto st = readString(*table, "command", path, a.Command); !st) return Fail(st.error());
  if (auto st = readStringArray(*table, "args", path, a.Args); !st) return Fail(st.error());
  if (auto st = readStringArray(*table, "params", path, a.Params); !st) return Fail(st.error());
  if (auto st = readString(*table, "usage", path, a.Usage); !st) return Fail(st.error());
  if (auto st = readStringArray(*table, "env", path, a.Env); !st) return Fail(st.error());
  std::string origin;
  if (auto st = readString(*table, "origin", path, origin); !st) return Fail(st.error());
  // Any other origin text is no error and leaves the default Origin.
  if (origin == kTemplateOrigin) a.Origin = AliasOrigin::Template;
  return a;
}

Result<AliasFile> decode(std::string_view bytes) {
  toml::table doc;
  // The TOML library reports syntax errors by exception; they are turned into a Result here so
  // that callers only deal with one kind of failure.
  try {
    doc = toml::parse(bytes);
  } catch (const toml::parse_error& e) {
    return WrapF(kInvalidTOML, "{}: {} (line {}, column {})", kInvalidTOML.text, e.description(),
                 e.source().begin.line, e.source().begin.column);
  }
  AliasFile file;
  const toml::node* root = doc.get("alias");
  // A document without an alias table is valid TOML and gives an empty AliasFile, which Parse then
  // reports as kNoAliases.
  if (root == nullptr) return file;
  const auto* aliases = root->as_table();
  if (aliases == nullptr) return decodeError(*root, "'alias' must be a table");
  for (const auto& [key, node] : *aliases) {
    std::string name(key.str());
    auto a = decodeAlias(name, node);
    if (!a) return Fail(a.error());
    // TOML forbids defining a key twice, so a repeated alias name has already failed in
    // toml::parse and emplace does not meet an existing entry.
    file.Aliases.emplace(name, std::move(*a));
  }
  return file;
}

}  // namespace

Parser NewParser(Validator validator) { return Parser(validator); }

Result<AliasFile> Parser::ParseFile(const std::string& path) const {
  auto bytes = platform::ReadFile(path);
  if (!bytes) {
    if (Is(bytes.error(), platform::kNotExist)) {
      return WrapF(kFileNotFound, "{}: {}", kFileNotFound.text, path);
    }
    return WrapF(kFileNotReadable, "{}: {}", kFileNotReadable.text, bytes.error().Message());
  }
  return Parse(*bytes);
}

Result<AliasFile> Parser::Parse(std::string_view bytes) const {
  // Only a file of zero bytes is kEmptyFile; one with nothing but comments or blank lines decodes
  // and ends as kNoAliases.
  if (bytes.empty()) return Fail(kEmptyFile);
  auto file = decode(bytes);
  if (!file) return file;
  if (file->Aliases.empty()) return Fail(kNoAliases);
  const auto now = std::chrono::system_clock::now();
  for (auto& [name, a] : file->Aliases) {
    // The decoder reads no times from the file, so both are set to the time of this parse.
    a.CreatedAt = now;
    a.UpdatedAt = now;
    if (auto st = a.Validate(); !st) {
      return WrapF(st.error(), "alias '{}': {}", name, st.error().Message());
    }
    if (auto st = validator_.ValidateAlias(a); !st) {
      return WrapF(st.error(), "alias '{}': {}", name, st.error().Message());
    }
  }
  return file;
}

}  // namespace torvane::alias
