/*
 * Turns the options given for a secret into its stored fields, and reads, names and masks those
 * fields later. The rules come from the type's SecretTypeSpec, so the code holds hardly any
 * knowledge of single types. CheckSecretRequest can run before the user is prompted, because it
 * lets a missing prompted value pass; NeedsPrompt tells whether to ask, and BuildSecretData
 * repeats the check and then insists on that value too.
 */
#include "secrets/fields.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <vector>

#include "core/error_format.hpp"
#include "core/strings.hpp"

namespace torvane::secrets {
namespace {

// Null means the option was not given, which callers keep apart from one given as an empty string:
// the empty string still overrides a default and still suppresses the prompt.
const std::string* option(const SecretInput& input, std::string_view flag) {
  auto it = input.options.find(std::string(flag));
  return it == input.options.end() ? nullptr : &it->second;
}

// The value a field gets from `input`: its option, else its default.
std::string_view valueOf(const SecretInput& input, const FieldSpec& f) {
  const std::string* given = option(input, f.flag);
  return given != nullptr ? std::string_view(*given) : f.default_value;
}

// The no-login option counts only for a type that has one.
bool noLogin(const SecretTypeSpec& t, const SecretInput& input) {
  return input.no_login && !t.no_login_flag.empty();
}

// The first field with a prompt counts; later ones would not be asked for.
const FieldSpec* promptedField(const SecretTypeSpec& t) {
  for (const FieldSpec& f : t.fields) {
    if (!f.prompt.empty()) return &f;
  }
  return nullptr;
}

}  // namespace

Status CheckSecretRequest(std::string_view type, const SecretInput& input) {
  const SecretTypeSpec* t = FindSecretType(type);
  if (t == nullptr) {
    std::vector<std::string> names;
    for (const auto& spec : SecretTypes()) names.emplace_back(spec.name);
    return Fail(Error(fmt::format("unsupported secret type: {}", type))
                    .WithHint("the types are " + strings::Join(names, ", ")));
  }
  for (const FieldSpec& f : t->fields) {
    std::string_view value = valueOf(input, f);
    // A required field with a prompt is let through here, as its value may still be typed in.
    if (f.required && f.prompt.empty() && value.empty()) return Fail(std::string(f.missing));
    // An empty value skips the choices check, so an optional field may stay unset. With choices
    // "a" and "b", the value "c" fails with "must be a or b, not c".
    if (!f.choices.empty() && !value.empty() &&
        std::find(f.choices.begin(), f.choices.end(), value) == f.choices.end()) {
      std::vector<std::string> choices(f.choices.begin(), f.choices.end());
      return Failf("--{} must be {}, not {}", f.flag, strings::Join(choices, " or "), value);
    }
  }
  const FieldSpec* prompted = promptedField(*t);
  // Presence decides, not content: even an empty prompted option conflicts with no-login.
  if (noLogin(*t, input) && prompted != nullptr && option(input, prompted->flag) != nullptr) {
    return Failf("--{} and --{} cannot be used together", t->no_login_flag, prompted->flag);
  }
  return Ok();
}

const FieldSpec* PromptedField(std::string_view type) {
  const SecretTypeSpec* t = FindSecretType(type);
  return t == nullptr ? nullptr : promptedField(*t);
}

bool NeedsPrompt(std::string_view type, const SecretInput& input) {
  const SecretTypeSpec* t = FindSecretType(type);
  const FieldSpec* f = t == nullptr ? nullptr : promptedField(*t);
  // The null test must come first: `f` is non-null only when `t` is, which is what allows `*t` at
  // the end.
  return f != nullptr && option(input, f->flag) == nullptr && !noLogin(*t, input);
}

Result<std::map<std::string, std::string>> BuildSecretData(std::string_view type,
                                                           const SecretInput& input) {
  if (auto st = CheckSecretRequest(type, input); !st) return Fail(st.error());
  // The check above has already failed for an unknown type, so the lookup cannot return null here.
  const SecretTypeSpec& t = *FindSecretType(type);
  const bool no_login = noLogin(t, input);
  std::map<std::string, std::string> data;
  for (const FieldSpec& f : t.fields) {
    if (no_login && !f.prompt.empty()) continue;
    std::string_view value = valueOf(input, f);
    if (f.required && value.empty()) return Fail(std::string(f.missing));
    // An optional field that is empty and has no default is left out. One with a default is stored
    // even when the option was given as an empty string.
    if (f.required || !f.default_value.empty() || !value.empty()) {
      data.emplace(std::string(f.key), std::string(value));
    }
  }
  // Marked, so that it is never mistaken for a password still to be asked for.
  if (no_login) data.emplace(std::string(kAuthKey), std::string(kAuthNone));
  return data;
}

std::string_view ValueKey(std::string_view type) {
  const FieldSpec* f = PromptedField(type);
  return f == nullptr ? std::string_view() : f->key;
}

// A name that exists as a whole wins over splitting, so names may contain dots. Otherwise the last
// dot divides: "db.prod.user" becomes secret "db.prod" and field "user". Whether that secret
// exists is left to the caller.
SecretRef SplitSecretRef(std::string_view ref,
                         const std::function<bool(std::string_view)>& exists) {
  size_t dot = ref.rfind('.');
  if (exists(ref) || dot == std::string_view::npos) return {std::string(ref), ""};
  return {std::string(ref.substr(0, dot)), std::string(ref.substr(dot + 1))};
}

Result<std::string> SecretFieldValue(const Secret& secret, std::string_view field) {
  if (!field.empty()) {
    auto it = secret.Data.find(std::string(field));
    if (it == secret.Data.end()) return Failf("secret '{}' has no field '{}'", secret.Name, field);
    return it->second;
  }
  // With no field named, a lone field is the answer whatever its key; after that comes the type's
  // default field, or "value" for an unknown type.
  if (secret.Data.size() == 1) return secret.Data.begin()->second;
  const SecretTypeSpec* t = FindSecretType(secret.Type);
  std::string_view fallback = t != nullptr ? t->default_field : "value";
  if (!fallback.empty()) {
    if (auto it = secret.Data.find(std::string(fallback)); it != secret.Data.end()) {
      return it->second;
    }
  }
  std::string names;
  for (const auto& entry : secret.Data) names += (names.empty() ? "" : ", ") + entry.first;
  return Failf("secret '{}' has several fields ({}): name one as {}.FIELD", secret.Name, names,
               secret.Name);
}

// The type's own spec decides when it lists the key. Other keys are judged by substring, ignoring
// case, which errs towards hiding: "API_Token" is sensitive, and so is "monkey" because it
// contains "key".
bool IsSensitiveField(std::string_view type, std::string_view key) {
  if (const SecretTypeSpec* t = FindSecretType(type)) {
    for (const FieldSpec& f : t->fields) {
      if (f.key == key) return f.sensitive;
    }
  }
  std::string k = strings::ToLower(key);
  for (std::string_view word : {"password", "token", "secret", "key", "credential"}) {
    if (k.find(word) != std::string::npos) return true;
  }
  return false;
}

// Up to four characters become a fixed "****", which hides the length as well. Longer values keep
// their length and two characters at each end: "abcdefg" gives "ab***fg".
std::string MaskString(std::string_view value) {
  if (value.size() <= 4) return "****";
  return std::string(value.substr(0, 2)) + std::string(value.size() - 4, '*') +
         std::string(value.substr(value.size() - 2));
}

}  // namespace torvane::secrets
