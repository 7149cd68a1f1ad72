/*
 * Builds the table of secret types once and hands out read-only views of it. A builder function
 * fills in each descriptor, `all()` gathers them in a vector that lives until the program ends,
 * and the two public functions return a span over that vector or a pointer into it. Callers
 * therefore own nothing, and what they get stays valid as long as the vector is neither changed
 * nor rebuilt.
 */
#include "secrets/secret_types.hpp"

namespace torvane::secrets {

namespace {

SecretTypeSpec smtpType() {
  // Designated initializers must follow the order in which the struct declares its members, and a
  // member left out keeps its default: `tls` has no `default_value`, so it is stored only when
  // given, while `port` falls back to "587".
  return {
      .name = smtp::kType,
      .summary = "SMTP email credentials",
      .fields = {{.key = smtp::kHost,
                  .flag = "host",
                  .help = "SMTP host",
                  .required = true,
                  .missing = "SMTP secrets require --host and --user"},
                 {.key = smtp::kPort, .flag = "port", .help = "SMTP port", .default_value = "587"},
                 {.key = smtp::kUser,
                  .flag = "user",
                  .help = "SMTP username",
                  .required = true,
                  .missing = "SMTP secrets require --host and --user"},
                 {.key = smtp::kTls,
                  .flag = "tls",
                  .help = "SMTP TLS: starttls or implicit (default: implicit on port 465)",
                  .choices = {"starttls", "implicit"}},
                 {.key = smtp::kPassword,
                  .flag = "smtp-password",
                  .help = "SMTP password",
                  .required = true,
                  .sensitive = true,
                  .missing = "SMTP password cannot be empty",
                  .prompt = "SMTP password",
                  .prompt_article = "an"}},
      .no_login_flag = "no-password",
      .no_login_help = "SMTP relay without authentication (local hosts only)",
  };
}

// A type of one value, typed or piped in when its option is missing.
SecretTypeSpec valueType(std::string_view name, std::string_view summary,
                         std::string_view missing) {
  // The descriptor keeps the views it is passed, not copies, so the arguments must outlive the
  // table, as string literals do.
  return {
      .name = name,
      .summary = summary,
      .fields = {{.key = "value",
                  .flag = "value",
                  .help = "Secret value",
                  .required = true,
                  .missing = missing,
                  .prompt = "secret value"}},
      .default_field = "value",
  };
}

// Host, port and user share the SMTP options; the password has its own, and no port is assumed.
SecretTypeSpec databaseType() {
  // Option and data key can differ: `--dbname sales` is stored under "name". With no
  // `default_field`, a read has to name the field it wants.
  return {
      .name = "database",
      .summary = "Database connection credentials",
      .fields = {{.key = "host",
                  .flag = "host",
                  .help = "database host",
                  .required = true,
                  .missing = "database secrets require --host and --user"},
                 {.key = "port", .flag = "port", .help = "database port"},
                 {.key = "user",
                  .flag = "user",
                  .help = "database user",
                  .required = true,
                  .missing = "database secrets require --host and --user"},
                 {.key = "password",
                  .flag = "db-password",
                  .help = "Database password",
                  .required = true,
                  .sensitive = true,
                  .missing = "database password cannot be empty",
                  .prompt = "database password"},
                 {.key = "name", .flag = "dbname", .help = "Database name"}},
  };
}

// Built on first use: nothing of it is made for runs that never look.
const std::vector<SecretTypeSpec>& all() {
  static const std::vector<SecretTypeSpec> types{
      smtpType(),
      valueType("api_key", "Generic API key", "API key requires --value"),
      valueType("generic", "Generic key-value secret", "Generic secret requires --value"),
      databaseType(),
  };
  return types;
}

}  // namespace

// The span points into the static vector; if `all()` returned by value, it would dangle.
std::span<const SecretTypeSpec> SecretTypes() { return all(); }

const SecretTypeSpec* FindSecretType(std::string_view name) {
  // The first match wins, so a second descriptor with the same name would never be found.
  for (const SecretTypeSpec& t : all()) {
    // `t` has to be a reference here: the address of a loop copy would be dead on return.
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace torvane::secrets
