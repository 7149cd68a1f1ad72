// The kinds of secret `secret set` makes, as data: one descriptor per type lists its fields.
// The options of `secret set`, their checks, masking, `secret generate`, the default of
// `--field` and the SMTP account reader all follow these descriptors; a new type is one more
// descriptor in secret_types.cpp.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace torvane::secrets {

// One data entry of a secret and the option of `secret set` that gives it.
struct FieldSpec {
  std::string_view key;                   // the data key in the store
  std::string_view flag;                  // the option, without "--"; types may share one
  std::string_view help;                  // the option's help text
  bool required = false;                  // an empty value is refused with `missing`
  bool sensitive = false;                 // masked by `secret get`; never printed in JSON
  std::string_view default_value;         // stored when the option is not given (a field with a
                                          // default is always stored; others only when not empty)
  std::string_view missing;               // the error for an empty required value
  std::vector<std::string_view> choices;  // the values allowed, when not empty
  // What a prompt asks for ("SMTP password"): when not empty, a missing option is read from
  // the terminal without echo, or from standard input. At most one field of a type has it.
  std::string_view prompt;
  std::string_view prompt_article = "a";  // "an SMTP password"
};

struct SecretTypeSpec {
  std::string_view name;     // the stored type, as `--type` names it
  std::string_view summary;  // one line for the help of `secret set`
  std::vector<FieldSpec> fields;
  // The field `--field` and `exec` read when a secret has several and none is named; empty:
  // one must be named.
  std::string_view default_field;
  // An option that stores "auth" = "none" instead of the prompted field: a server that needs
  // no login. Empty: the type has none.
  std::string_view no_login_flag;
  std::string_view no_login_help;
};

// Every type `secret set` makes, in the order help texts list them.
std::span<const SecretTypeSpec> SecretTypes();
// The descriptor of `name` (exact comparison); null for a type this system does not make.
const SecretTypeSpec* FindSecretType(std::string_view name);

// The SMTP type, whose fields the e-mail sender reads.
namespace smtp {
inline constexpr std::string_view kType = "smtp";
inline constexpr std::string_view kHost = "host";
inline constexpr std::string_view kPort = "port";
inline constexpr std::string_view kUser = "user";
inline constexpr std::string_view kPassword = "password";
inline constexpr std::string_view kTls = "tls";
}  // namespace smtp

// The data entry a no-login option stores, and its value.
inline constexpr std::string_view kAuthKey = "auth";
inline constexpr std::string_view kAuthNone = "none";

}  // namespace torvane::secrets
