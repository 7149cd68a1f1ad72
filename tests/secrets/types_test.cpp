/*
 * Pins down the JSON text of a Database, what the parser tolerates or refuses, and the form of
 * generated ids. sampleDatabase() and kSampleJSON state the same content twice, as objects and as
 * text, so the writer and the reader are each checked against something they did not produce. A
 * change to one needs the matching change in the other.
 */
#include "secrets/types.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/assert.hpp"

namespace torvane::secrets {
namespace {

// The two secrets complement each other: "mail" has tags but no expiry or description, "api" the
// reverse, so each optional member is seen both present and absent. "mail" is inserted first, yet
// the text lists "api" first because keys come out sorted.
Database sampleDatabase() {
  Database db = NewDatabase();
  Secret mail;
  mail.ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
  mail.Name = "mail";
  mail.Type = "smtp";
  mail.Data = {{"user", "me"}, {"host", "smtp.test"}, {"port", "587"}, {"password", "p<&>\"w"}};
  mail.Metadata.CreatedAt = Timestamp(1763325660, 123000000, 3600);
  mail.Metadata.UpdatedAt = Timestamp(1763325661, 0, 3600);
  mail.Metadata.AccessCount = 2;
  mail.Metadata.LastAccess = Timestamp(1763325662, 5, 0);
  mail.Metadata.Tags = {"smtp-tova", "work"};
  Secret key;
  key.ID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  key.Name = "api";
  key.Type = "api_key";
  key.Data = {{"value", "v"}};
  // The Unix epoch is a real time and must not be taken for the unset one.
  key.Metadata.CreatedAt = Timestamp(0, 0, 0);
  key.Metadata.UpdatedAt = Timestamp(0, 0, 0);
  // One day after the epoch, seen one hour west: 1970-01-01T23:00:00-01:00.
  key.Metadata.ExpiresAt = Timestamp(86400, 0, -3600);
  key.Metadata.Description = "CI token";
  db.Secrets["mail"] = mail;
  db.Secrets["api"] = key;
  return db;
}

constexpr const char* kSampleJSON = R"({
  "version": "1.0",
  "secrets": {
    "api": {
      "id": "7c9e6679-7425-40de-944b-e07fc1f90ae7",
      "name": "api",
      "type": "api_key",
      "data": {
        "value": "v"
      },
      "metadata": {
        "created_at": "1970-01-01T00:00:00Z",
        "updated_at": "1970-01-01T00:00:00Z",
        "expires_at": "1970-01-01T23:00:00-01:00",
        "access_count": 0,
        "last_access": "0001-01-01T00:00:00Z",
        "description": "CI token"
      }
    },
    "mail": {
      "id": "0f8fad5b-d9cb-469f-a165-70867728950e",
      "name": "mail",
      "type": "smtp",
      "data": {
        "host": "smtp.test",
        "password": "p\u003c\u0026\u003e\"w",
        "port": "587",
        "user": "me"
      },
      "metadata": {
        "created_at": "2025-11-16T21:41:00.123+01:00",
        "updated_at": "2025-11-16T21:41:01+01:00",
        "access_count": 2,
        "last_access": "2025-11-16T20:41:02.000000005Z",
        "tags": [
          "smtp-tova",
          "work"
        ]
      }
    }
  }
})";

// Compares through the marshalled text, so only members that get written take part.
void expectSameDatabase(const Database& a, const Database& b) {
  EXPECT_EQ(MarshalDatabase(a), MarshalDatabase(b));
  ASSERT_EQ(a.Secrets.size(), b.Secrets.size());
}

TEST(Database, WritesTheExactDocument) {
  EXPECT_EQ(MarshalDatabase(sampleDatabase()), kSampleJSON);
  EXPECT_EQ(MarshalDatabase(NewDatabase()), "{\n  \"version\": \"1.0\",\n  \"secrets\": {}\n}");
}

TEST(Database, ReadsWhatItWrites) {
  auto db = ParseDatabase(kSampleJSON);
  ASSERT_TRUE(db) << db.error().Message();
  EXPECT_EQ(db->Version, "1.0");
  const Secret& mail = db->Secrets.at("mail");
  EXPECT_EQ(mail.Data.at("password"), "p<&>\"w");
  EXPECT_EQ(mail.Metadata.CreatedAt, Timestamp(1763325660, 123000000, 3600));
  EXPECT_EQ(mail.Metadata.Tags, (std::vector<std::string>{"smtp-tova", "work"}));
  EXPECT_FALSE(mail.Metadata.ExpiresAt);
  const Secret& api = db->Secrets.at("api");
  // The value is dereferenced next, so the test has to stop here if it is absent.
  ASSERT_HAS_VALUE(api.Metadata.ExpiresAt);
  EXPECT_EQ(api.Metadata.ExpiresAt->OffsetSeconds(), -3600);
  EXPECT_TRUE(api.Metadata.LastAccess.IsZero());
  expectSameDatabase(*db, sampleDatabase());
}

TEST(Database, MissingOrNullSecretsReadAsEmpty) {
  for (const char* text : {R"({"version":"1.0"})", R"({"version":"1.0","secrets":null})"}) {
    auto db = ParseDatabase(text);
    ASSERT_TRUE(db) << text;
    EXPECT_TRUE(db->Secrets.empty());
    EXPECT_EQ(MarshalDatabase(*db), "{\n  \"version\": \"1.0\",\n  \"secrets\": {}\n}");
  }
}

TEST(Database, NullMembersAndUnknownMembersAreTolerated) {
  // Null reads like a missing member: zero time, no tags, no expiry. Members left out altogether,
  // such as updated_at, are accepted too.
  auto db = ParseDatabase(R"({"version":"1.0","extra":[1,2],"secrets":{"x":{
      "id":"i","name":"x","type":"generic","data":{"value":"v"},"unknown":true,
      "metadata":{"created_at":null,"tags":null,"expires_at":null,"description":null}}}})");
  ASSERT_TRUE(db) << db.error().Message();
  const Secret& x = db->Secrets.at("x");
  EXPECT_TRUE(x.Metadata.CreatedAt.IsZero());
  EXPECT_TRUE(x.Metadata.Tags.empty());
  EXPECT_FALSE(x.Metadata.ExpiresAt);
}

TEST(Database, WrongShapesAreErrorsNamingTheMember) {
  struct Case {
    std::string text;
    std::string want;
  };
  // `want` is the start of the message. The path joins members with dots and gives array positions
  // from 0, so the 2 in ["a",2] is tags[1]. Numbers are not converted: "1" and 1.5 are both
  // refused as access counts.
  const std::vector<Case> cases = {
      {"not json", ""},
      {"[]", "database: expected an object"},
      {R"({"secrets":[]})", "secrets: expected an object"},
      {R"({"version":1})", "version: expected a string"},
      {R"({"secrets":{"x":null}})", "secrets.x: expected an object"},
      {R"({"secrets":{"x":{"data":{"value":1}}}})", "secrets.x.data.value: expected a string"},
      {R"({"secrets":{"x":{"metadata":{"access_count":"1"}}}})",
       "secrets.x.metadata.access_count: expected an integer"},
      {R"({"secrets":{"x":{"metadata":{"access_count":1.5}}}})",
       "secrets.x.metadata.access_count: expected an integer"},
      {R"({"secrets":{"x":{"metadata":{"created_at":"yesterday"}}}})",
       "secrets.x.metadata.created_at: invalid RFC 3339 time"},
      {R"({"secrets":{"x":{"metadata":{"tags":["a",2]}}}})", "secrets.x.metadata.tags[1]"},
  };
  for (const auto& c : cases) {
    auto db = ParseDatabase(c.text);
    ASSERT_FALSE(db) << c.text;
    EXPECT_EQ(db.error().Message().rfind(c.want, 0), 0u)
        << c.text << " -> " << db.error().Message();
  }
}

TEST(UUID, IsRandomVersion4InCanonicalForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    auto id = NewUUID();
    ASSERT_TRUE(id);
    ASSERT_EQ(id->size(), 36u);
    for (size_t k = 0; k < id->size(); ++k) {
      char c = (*id)[k];
      // Groups of 8-4-4-4-12 digits put the hyphens at 8, 13, 18 and 23.
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(c, '-');
      } else {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *id;
      }
    }
    // Index 14 opens the third group and holds the version.
    EXPECT_EQ((*id)[14], '4') << *id;
    // Index 19 opens the fourth group. Its top two bits are 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
    seen.insert(*id);
  }
  // The set merges duplicates, so a repeated id would make it smaller than 500.
  EXPECT_EQ(seen.size(), 500u);
}

}  // namespace
}  // namespace torvane::secrets
