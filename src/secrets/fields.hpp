// What a secret of each type holds, which of its values are sensitive, and how those are masked.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "secrets/types.hpp"

namespace torvane::secrets {

// The values a new secret may be made of; which ones count depends on its type.
struct SecretFields {
  std::string host;
  std::string port;
  std::string user;
  std::string tls;              // "smtp": empty, "starttls" or "implicit"
  std::string password;         // "smtp"
  std::string value;            // "api_key" and "generic"
  bool no_password = false;     // "smtp": a server without authentication
  bool password_given = false;  // "smtp": the password option was on the command line
};

// The checks that need no value yet: the type is one this system stores, and an SMTP secret
// names its host and user, a known TLS mode, and not both a password and none. Done before a
// missing value is asked for.
Status CheckSecretRequest(std::string_view type, const SecretFields& fields);

// The data entries of a secret of `type`, once every value is known.
Result<std::map<std::string, std::string>> BuildSecretData(std::string_view type,
                                                           const SecretFields& fields);

// The field of `fields` that holds the one value a type cannot do without (the one read from a
// prompt or standard input when its option is missing); null for an unknown type.
std::string* SecretValueField(std::string_view type, SecretFields& fields);

// The data key of the one value a type cannot do without: "password" for "smtp", "value" for
// "api_key" and "generic"; empty for a type this system does not store.
std::string_view ValueKey(std::string_view type);

// A secret named by "NAME" or "NAME.FIELD" (field empty: the default one).
struct SecretRef {
  std::string name;
  std::string field;
};

// Splits `ref` against the store's names (`exists`): a whole name wins, else the part after the
// last "." is the field.
SecretRef SplitSecretRef(std::string_view ref, const std::function<bool(std::string_view)>& exists);

// The value of `field` of `secret`. With no field: its only entry, or else its "value" entry.
Result<std::string> SecretFieldValue(const Secret& secret, std::string_view field);

// A data key whose lower-cased form contains "password", "token", "secret", "key" or
// "credential".
bool IsSensitiveField(std::string_view key);

// First 2 and last 2 bytes, a "*" for every byte between; "****" for 4 bytes or fewer.
std::string MaskString(std::string_view value);

}  // namespace torvane::secrets
