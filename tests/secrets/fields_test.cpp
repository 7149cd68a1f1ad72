#include "secrets/fields.hpp"

#include <gtest/gtest.h>

#include <set>

namespace torvane::secrets {
namespace {

using Data = std::map<std::string, std::string>;

// Options as `secret set` hands them over: only those on the command line.
SecretInput given(std::map<std::string, std::string> options, bool no_login = false) {
  return {std::move(options), no_login};
}

TEST(SecretFields, EachTypeNeedsItsOwnValues) {
  struct Case {
    std::string type;
    SecretInput input;
    std::string error;  // empty: succeeds with `data`
    Data data;
  };
  const std::vector<Case> cases = {
      {"smtp",
       given({{"host", "h"}, {"port", "587"}, {"user", "u"}, {"smtp-password", "pw"}}),
       "",
       {{"host", "h"}, {"port", "587"}, {"user", "u"}, {"password", "pw"}}},
      // Without --port the SMTP default is stored.
      {"smtp",
       given({{"host", "h"}, {"user", "u"}, {"smtp-password", "pw"}}),
       "",
       {{"host", "h"}, {"port", "587"}, {"user", "u"}, {"password", "pw"}}},
      // The port is not checked, an empty one is stored as given.
      {"smtp",
       given({{"host", "h"}, {"port", ""}, {"user", "u"}, {"smtp-password", "pw"}}),
       "",
       {{"host", "h"}, {"port", ""}, {"user", "u"}, {"password", "pw"}}},
      {"smtp",
       given({{"user", "u"}, {"smtp-password", "pw"}}),
       "SMTP secrets require --host and --user",
       {}},
      {"smtp",
       given({{"host", "h"}, {"smtp-password", "pw"}}),
       "SMTP secrets require --host and --user",
       {}},
      {"smtp", given({{"host", "h"}, {"user", "u"}}), "SMTP password cannot be empty", {}},
      {"smtp",
       given({{"host", "h"}, {"user", "u"}, {"smtp-password", ""}}),
       "SMTP password cannot be empty",
       {}},
      {"smtp",
       given({{"host", "h"},
              {"port", "465"},
              {"user", "u"},
              {"tls", "implicit"},
              {"smtp-password", "pw"}}),
       "",
       {{"host", "h"}, {"port", "465"}, {"user", "u"}, {"tls", "implicit"}, {"password", "pw"}}},
      {"smtp",
       given({{"host", "h"}, {"user", "u"}, {"tls", "ssl"}, {"smtp-password", "pw"}}),
       "--tls must be starttls or implicit, not ssl",
       {}},
      // No authentication: marked, so that no password is asked for later.
      {"smtp",
       given({{"host", "h"}, {"port", "25"}, {"user", "u"}}, true),
       "",
       {{"host", "h"}, {"port", "25"}, {"user", "u"}, {"auth", "none"}}},
      {"smtp",
       given({{"host", "h"}, {"user", "u"}, {"smtp-password", "pw"}}, true),
       "--no-password and --smtp-password cannot be used together",
       {}},
      // A value given for another type is not stored.
      {"api_key", given({{"smtp-password", "pw"}, {"value", "v"}}), "", {{"value", "v"}}},
      {"generic", given({{"host", "h"}, {"value", "v"}}), "", {{"value", "v"}}},
      {"api_key", given({{"smtp-password", "pw"}}), "API key requires --value", {}},
      {"generic", given({}), "Generic secret requires --value", {}},
      // Only SMTP knows --no-password.
      {"generic", given({{"value", "v"}}, true), "", {{"value", "v"}}},
      {"azure", given({{"value", "v"}}), "unsupported secret type: azure", {}},
      {"Generic", given({{"value", "v"}}), "unsupported secret type: Generic", {}},
      // A database secret: its own password option, no SMTP port, an optional name.
      {"database",
       given({{"host", "db"}, {"user", "app"}, {"db-password", "pw"}}),
       "",
       {{"host", "db"}, {"user", "app"}, {"password", "pw"}}},
      {"database",
       given({{"host", "db"},
              {"port", "5432"},
              {"user", "app"},
              {"db-password", "pw"},
              {"dbname", "orders"}}),
       "",
       {{"host", "db"}, {"port", "5432"}, {"user", "app"}, {"password", "pw"}, {"name", "orders"}}},
      {"database",
       given({{"host", "db"}, {"user", "app"}, {"smtp-password", "pw"}}),
       "database password cannot be empty",
       {}},
      {"database",
       given({{"user", "app"}, {"db-password", "pw"}}),
       "database secrets require --host and --user",
       {}},
      {"database",
       given({{"host", "db"}, {"user", "app"}, {"db-password", "pw"}}, true),
       "",
       {{"host", "db"}, {"user", "app"}, {"password", "pw"}}},
  };
  for (const auto& c : cases) {
    auto data = BuildSecretData(c.type, c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(data) << c.type << ": " << data.error().Message();
      EXPECT_EQ(*data, c.data) << c.type;
    } else {
      ASSERT_FALSE(data) << c.type;
      EXPECT_EQ(data.error().Message(), c.error) << c.type;
    }
  }
}

TEST(SecretFields, RequestCheckComesBeforeTheValueIsKnown) {
  // No value yet is fine: it is asked for afterwards.
  EXPECT_TRUE(CheckSecretRequest("smtp", given({{"host", "h"}, {"user", "u"}})));
  EXPECT_TRUE(CheckSecretRequest("generic", {}));
  EXPECT_TRUE(CheckSecretRequest("database", given({{"host", "h"}, {"user", "u"}})));
  EXPECT_FALSE(CheckSecretRequest("smtp", given({{"host", "h"}})));
  EXPECT_FALSE(CheckSecretRequest("database", given({{"value", "v"}})));
  EXPECT_FALSE(CheckSecretRequest("oauth", given({{"value", "v"}})));

  struct Case {
    std::string type;
    std::string key;  // of the prompted field; empty: none
  };
  for (const auto& c : std::vector<Case>{{"smtp", "password"},
                                         {"api_key", "value"},
                                         {"generic", "value"},
                                         {"database", "password"},
                                         {"oauth", ""}}) {
    const FieldSpec* f = PromptedField(c.type);
    EXPECT_EQ(f == nullptr ? "" : std::string(f->key), c.key) << c.type;
    EXPECT_EQ(ValueKey(c.type), c.key) << c.type;
  }
  // Read when its option is missing, unless the server needs no login.
  EXPECT_TRUE(NeedsPrompt("smtp", given({{"host", "h"}})));
  EXPECT_FALSE(NeedsPrompt("smtp", given({{"smtp-password", ""}})));
  EXPECT_FALSE(NeedsPrompt("smtp", given({}, true)));
  EXPECT_TRUE(NeedsPrompt("database", given({{"smtp-password", "pw"}})));
  EXPECT_FALSE(NeedsPrompt("generic", given({{"value", "v"}})));
  EXPECT_FALSE(NeedsPrompt("oauth", {}));
}

// What every descriptor must hold for `secret set` to work from it.
TEST(SecretTypes, DescriptorsAreConsistent) {
  std::set<std::string_view> names;
  for (const SecretTypeSpec& t : SecretTypes()) {
    EXPECT_TRUE(names.insert(t.name).second) << "two descriptors for " << t.name;
    EXPECT_EQ(FindSecretType(t.name), &t);
    EXPECT_FALSE(t.summary.empty()) << t.name;
    std::set<std::string_view> keys, flags;
    int prompted = 0;
    for (const FieldSpec& f : t.fields) {
      EXPECT_TRUE(keys.insert(f.key).second) << t.name << ": two fields " << f.key;
      EXPECT_TRUE(flags.insert(f.flag).second) << t.name << ": two fields on --" << f.flag;
      EXPECT_FALSE(f.help.empty()) << t.name << "." << f.key;
      if (f.required) {
        EXPECT_FALSE(f.missing.empty()) << t.name << "." << f.key;
      }
      prompted += f.prompt.empty() ? 0 : 1;
      // The options every type shares keep their meaning.
      EXPECT_TRUE(f.flag != "type" && f.flag != "tags" && f.flag != "description" &&
                  f.flag != "password")
          << t.name << "." << f.key;
    }
    EXPECT_LE(prompted, 1) << t.name;
    if (!t.default_field.empty()) {
      EXPECT_TRUE(keys.contains(t.default_field)) << t.name;
    }
  }
  EXPECT_EQ(FindSecretType("azure"), nullptr);
}

TEST(SecretFields, DefaultFieldComesFromTheType) {
  auto secret = [](std::string type, Data data) {
    Secret s;
    s.Name = "s";
    s.Type = std::move(type);
    s.Data = std::move(data);
    return s;
  };
  EXPECT_EQ(*SecretFieldValue(secret("smtp", {{"password", "pw"}}), ""), "pw");
  EXPECT_EQ(*SecretFieldValue(secret("generic", {{"value", "v"}, {"x", "y"}}), ""), "v");
  EXPECT_EQ(*SecretFieldValue(secret("azure", {{"value", "v"}, {"x", "y"}}), ""), "v");
  EXPECT_EQ(*SecretFieldValue(secret("smtp", {{"host", "h"}, {"password", "pw"}}), "host"), "h");
  EXPECT_EQ(SecretFieldValue(secret("smtp", {{"host", "h"}, {"value", "v"}}), "").error().Message(),
            "secret 's' has several fields (host, value): name one as s.FIELD");
  EXPECT_EQ(SecretFieldValue(secret("database", {{"host", "h"}, {"password", "pw"}}), "")
                .error()
                .Message(),
            "secret 's' has several fields (host, password): name one as s.FIELD");
  EXPECT_EQ(SecretFieldValue(secret("generic", {{"value", "v"}}), "nope").error().Message(),
            "secret 's' has no field 'nope'");
}

TEST(SecretFields, SensitiveAsTheDescriptorSays) {
  struct Case {
    std::string type, key;
    bool sensitive;
  };
  for (const auto& c : std::vector<Case>{{"smtp", "password", true},
                                         {"smtp", "host", false},
                                         {"smtp", "port", false},
                                         {"smtp", "user", false},
                                         {"smtp", "tls", false},
                                         {"api_key", "value", false},
                                         {"generic", "value", false},
                                         {"database", "password", true},
                                         {"database", "name", false},
                                         {"database", "user", false}}) {
    EXPECT_EQ(IsSensitiveField(c.type, c.key), c.sensitive) << c.type << "." << c.key;
  }
}

// Keys no descriptor names (another type, or an entry a type does not list).
TEST(SecretFields, SensitiveKeysByLowerCasedSubstring) {
  struct Case {
    std::string key;
    bool sensitive;
  };
  for (const auto& c : std::vector<Case>{{"password", true},
                                         {"SMTP_Password", true},
                                         {"api_key", true},
                                         {"KEYRING", true},
                                         {"access-token", true},
                                         {"client_secret", true},
                                         {"Credentials", true},
                                         {"value", false},
                                         {"host", false},
                                         {"port", false},
                                         {"user", false},
                                         {"pass", false},
                                         {"", false}}) {
    EXPECT_EQ(IsSensitiveField("azure", c.key), c.sensitive) << c.key;
    EXPECT_EQ(IsSensitiveField("generic", c.key), c.sensitive) << c.key;
  }
}

TEST(SecretFields, MaskKeepsTwoBytesAtEachEnd) {
  struct Case {
    std::string value;
    std::string masked;
  };
  for (const auto& c : std::vector<Case>{{"", "****"},
                                         {"x", "****"},
                                         {"abcd", "****"},
                                         {"abcde", "ab*de"},
                                         {"hunter2pass", "hu*******ss"},
                                         // Bytes, not characters: a UTF-8 sequence may be cut.
                                         {"pässwörd", "p\xc3******rd"}}) {
    EXPECT_EQ(MaskString(c.value), c.masked) << c.value;
  }
}

}  // namespace
}  // namespace torvane::secrets
