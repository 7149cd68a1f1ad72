#include "secrets/fields.hpp"

#include <gtest/gtest.h>

namespace torvane::secrets {
namespace {

using Data = std::map<std::string, std::string>;

TEST(SecretFields, EachTypeNeedsItsOwnValues) {
  const SecretFields smtp{.host = "h", .port = "587", .user = "u", .password = "pw"};
  struct Case {
    std::string type;
    SecretFields fields;
    std::string error;  // empty: succeeds with `data`
    Data data;
  };
  const std::vector<Case> cases = {
      {"smtp", smtp, "", {{"host", "h"}, {"port", "587"}, {"user", "u"}, {"password", "pw"}}},
      // The port is not checked, an empty one is stored as given.
      {"smtp",
       {.host = "h", .user = "u", .password = "pw"},
       "",
       {{"host", "h"}, {"port", ""}, {"user", "u"}, {"password", "pw"}}},
      {"smtp", {.user = "u", .password = "pw"}, "SMTP secrets require --host and --user", {}},
      {"smtp", {.host = "h", .password = "pw"}, "SMTP secrets require --host and --user", {}},
      {"smtp", {.host = "h", .user = "u"}, "SMTP password cannot be empty", {}},
      {"smtp",
       {.host = "h", .port = "465", .user = "u", .tls = "implicit", .password = "pw"},
       "",
       {{"host", "h"}, {"port", "465"}, {"user", "u"}, {"tls", "implicit"}, {"password", "pw"}}},
      {"smtp",
       {.host = "h", .user = "u", .tls = "ssl", .password = "pw"},
       "--tls must be starttls or implicit, not ssl",
       {}},
      // No authentication: marked, so that no password is asked for later.
      {"smtp",
       {.host = "h", .port = "25", .user = "u", .no_password = true},
       "",
       {{"host", "h"}, {"port", "25"}, {"user", "u"}, {"auth", "none"}}},
      {"smtp",
       {.host = "h", .user = "u", .password = "pw", .no_password = true, .password_given = true},
       "--no-password and --smtp-password cannot be used together",
       {}},
      // A value given for another type is not stored.
      {"api_key", {.password = "pw", .value = "v"}, "", {{"value", "v"}}},
      {"generic", {.host = "h", .value = "v"}, "", {{"value", "v"}}},
      {"api_key", {.password = "pw"}, "API key requires --value", {}},
      {"generic", {}, "Generic secret requires --value", {}},
      {"azure", {.value = "v"}, "unsupported secret type: azure", {}},
      {"Generic", {.value = "v"}, "unsupported secret type: Generic", {}},
  };
  for (const auto& c : cases) {
    auto data = BuildSecretData(c.type, c.fields);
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
  EXPECT_TRUE(CheckSecretRequest("smtp", {.host = "h", .user = "u"}));
  EXPECT_TRUE(CheckSecretRequest("generic", {}));
  EXPECT_FALSE(CheckSecretRequest("smtp", {.host = "h"}));
  EXPECT_FALSE(CheckSecretRequest("database", {.value = "v"}));

  SecretFields f;
  EXPECT_EQ(SecretValueField("smtp", f), &f.password);
  EXPECT_EQ(SecretValueField("api_key", f), &f.value);
  EXPECT_EQ(SecretValueField("generic", f), &f.value);
  EXPECT_EQ(SecretValueField("oauth", f), nullptr);
}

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
    EXPECT_EQ(IsSensitiveField(c.key), c.sensitive) << c.key;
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
