// What a secret of each type holds (by its descriptor in secret_types), which of its values are
// sensitive, and how those are masked.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "secrets/secret_types.hpp"
#include "secrets/types.hpp"

namespace torvane::secrets {

// What `secret set` was given: option values by option name (only the options on the command
// line), and whether the type's no-login option was set.
struct SecretInput {
  std::map<std::string, std::string> options;
  bool no_login = false;
};

// The checks that need no prompted value yet: the type is one this system makes, its required
// options are there, values with choices are among them, and not both the no-login option and
// the prompted one. Done before a missing value is asked for.
Status CheckSecretRequest(std::string_view type, const SecretInput& input);

// The field of `type` read from a prompt or standard input when its option is missing; null
// for a type without one (or that this system does not make).
const FieldSpec* PromptedField(std::string_view type);
// Whether `input` leaves the prompted field of `type` to be read.
bool NeedsPrompt(std::string_view type, const SecretInput& input);

// The data entries of a secret of `type`, once every value is known.
Result<std::map<std::string, std::string>> BuildSecretData(std::string_view type,
                                                           const SecretInput& input);

// The data key of the value `secret generate` makes: the prompted field's ("password" for
// "smtp", "value" for "api_key" and "generic"); empty for a type this system does not make.
std::string_view ValueKey(std::string_view type);

// A secret named by "NAME" or "NAME.FIELD" (field empty: the default one).
struct SecretRef {
  std::string name;
  std::string field;
};

// Splits `ref` against the store's names (`exists`): a whole name wins, else the part after the
// last "." is the field.
SecretRef SplitSecretRef(std::string_view ref, const std::function<bool(std::string_view)>& exists);

// The value of `field` of `secret`. With no field: its only entry, else its type's default
// field ("value" for a type this system does not make).
Result<std::string> SecretFieldValue(const Secret& secret, std::string_view field);

// Whether `secret get` masks entry `key` of a secret of `type`: as its descriptor says; for a
// key no descriptor names, when its lower-cased form contains "password", "token", "secret",
// "key" or "credential".
bool IsSensitiveField(std::string_view type, std::string_view key);

// First 2 and last 2 bytes, a "*" for every byte between; "****" for 4 bytes or fewer.
std::string MaskString(std::string_view value);

}  // namespace torvane::secrets
