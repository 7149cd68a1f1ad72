/*
 * Builds the TOML text of an alias file by appending to one string, table by table. The text
 * fields of an alias are checked for UTF-8 before its table is begun, so the quoting helpers can
 * copy bytes without looking at the encoding. One alias that fails the check fails the whole call,
 * and the tables built so far are dropped.
 */
#include "alias/writer.hpp"

#include "core/error_format.hpp"
#include "core/toml_text.hpp"
#include "core/utf8.hpp"
#include "ui/sanitize.hpp"

namespace torvane::alias {

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// An empty name or one with a dot must be quoted: written bare, a name such as my.tool would give
// the header [alias.my.tool], which TOML reads as a table tool inside my.
bool isBareKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Literal strings unless a quote, line break or control character forces escapes.
void appendString(std::string& out, std::string_view s) {
  bool literal = true;
  for (char ch : s) {
    // A literal string has no escapes, so a single quote inside it would end it early. The text
    // it's therefore goes out as a basic string, while a\b stays 'a\b' with its backslash
    // untouched.
    if (ch == '\'' || isControl(static_cast<unsigned char>(ch))) {
      literal = false;
      break;
    }
  }
  if (literal) {
    out += '\'';
    out += s;
    out += '\'';
  } else {
    AppendTomlBasicString(out, s);
  }
}

void appendKey(std::string& out, std::string_view key) {
  if (isBareKey(key)) {
    out += key;
  } else {
    appendString(out, key);
  }
}

void appendArray(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    appendString(out, items[i]);
  }
  out += ']';
}

Status checkUTF8(const Alias& a) {
  auto bad = [](std::string_view s) { return !utf8::IsValid(s); };
  bool invalid =
      bad(a.Name) || bad(a.ShortName) || bad(a.Description) || bad(a.Command) || bad(a.Usage);
  for (const auto& s : a.Args) invalid = invalid || bad(s);
  for (const auto& s : a.Params) invalid = invalid || bad(s);
  for (const auto& s : a.Env) invalid = invalid || bad(s);
  if (invalid) return Failf("alias {}: text is not valid UTF-8", ui::Quote(a.Name));
  return Ok();
}

}  // namespace

Result<std::string> EncodeAliasFile(const AliasFile& file) {
  std::string out = "[alias]\n";
  for (const auto& [name, a] : file.Aliases) {
    if (auto st = checkUTF8(a); !st) return Fail(st.error());
    out += "[alias.";
    appendKey(out, name);
    out += "]\nshort = ";
    appendString(out, a.ShortName);
    out += "\ndescription = ";
    appendString(out, a.Description);
    out += "\ncommand = ";
    appendString(out, a.Command);
    out += "\nargs = ";
    appendArray(out, a.Args);
    out += "\nparams = ";
    appendArray(out, a.Params);
    out += "\nusage = ";
    appendString(out, a.Usage);
    out += '\n';
    // Written only when there are any, so files without them read the same as before.
    if (!a.Env.empty()) {
      out += "env = ";
      appendArray(out, a.Env);
      out += '\n';
    }
    // An alias of another origin gets no origin key.
    if (a.Origin == AliasOrigin::Template) {
      out += "origin = ";
      appendString(out, kTemplateOrigin);
      out += '\n';
    }
  }
  return out;
}

}  // namespace torvane::alias
