// The credits client against a real local HTTP server.
#include "credits/client.hpp"

#include <gtest/gtest.h>

#include <string>

#include "net/test_server.hpp"
#include "version/build_config.hpp"

namespace torvane::credits {
namespace {

using torvane::testing::ServerProcess;

std::string serverScript() {
  return std::string(TORVANE_SOURCE_DIR) + "/tests/credits/credits_server.py";
}

// The result may be null when the server does not start, so callers assert it before they ask for
// its port. They must also hold on to it while requests are made, since it owns the server
// process.
std::unique_ptr<ServerProcess> startService(int status, const std::string& body) {
  return ServerProcess::Start({torvane::testing::kSystemPython, serverScript(), "--status",
                               std::to_string(status), "--body", body});
}

std::string baseURL(const ServerProcess& server) {
  return "http://127.0.0.1:" + std::to_string(server.port());
}

TEST(CreditsClient, ReadsTheFourTextsAndSendsTheFixedHeaders) {
  auto server =
      startService(200, R"({"success": true, "data": {"author": "Ada", "email": "ada@example.org",
      "website": "https://example.org", "description": "Tools <&> more",
      "contributors": [{"name": "Bob", "role": "Dev"}]}})");
  ASSERT_TRUE(server);
  // A trailing "/" on the base address does not double the path's slash.
  auto got = New(baseURL(*server) + "/").GetCredits();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->author, "Ada");
  EXPECT_EQ(got->email, "ada@example.org");
  EXPECT_EQ(got->website, "https://example.org");
  EXPECT_EQ(got->description, "Tools <&> more");
  EXPECT_FALSE(got->contributors.has_value());  // the service's contributors are not read
  // The path begins with a single slash although the base address ended in one. The rest of the
  // line shows the header values the client sent.
  EXPECT_EQ(server->ReadLine(5000), "REQUEST GET /api/v1/credits torvane/1.0.0 | application/json");
}

TEST(CreditsClient, FailuresCarryTheirReason) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // The status is checked before the body: the 503 row carries a successful reply and still
  // reports the HTTP error. A failure without an error text leaves the message empty after its
  // prefix. Data that is absent, null or not an object gives one shared message, while a wrong
  // type elsewhere names the field, with "response" for the top level.
  const std::vector<Case> cases = {
      {503, R"({"success": true, "data": {}})", "HTTP 503: 503 Service Unavailable"},
      {404, "", "HTTP 404: 404 Not Found"},
      {200, R"({"success": false, "error": "down for maintenance"})",
       "API error: down for maintenance"},
      {200, R"({"success": false})", "API error: "},
      {200, R"({"success": true, "data": ["author", "Ada"]})", "invalid credits data format"},
      {200, R"({"success": true, "data": "Ada"})", "invalid credits data format"},
      {200, R"({"success": true})", "invalid credits data format"},
      {200, R"({"success": true, "data": null})", "invalid credits data format"},
      {200, R"({"success": "yes"})",
       R"(cannot unmarshal string into field "success" of type bool)"},
      {200, R"({"success": true, "error": 5})",
       R"(cannot unmarshal number into field "error" of type string)"},
      {200, "[]", R"(cannot unmarshal array into field "response" of type object)"},
      {200, "<html>busy</html>", "unexpected '<' where a value should start at offset 0"},
      {200, "", "unexpected end of JSON input at offset 0"},
  };
  // One server plays every case, each under its own base address.
  std::vector<std::string> argv = {torvane::testing::kSystemPython, serverScript()};
  for (size_t i = 0; i < cases.size(); ++i) {
    argv.insert(argv.end(), {"--route", "/case" + std::to_string(i),
                             std::to_string(cases[i].status), cases[i].body});
  }
  auto server = ServerProcess::Start(argv);
  ASSERT_TRUE(server);
  for (size_t i = 0; i < cases.size(); ++i) {
    // The client adds its own path to the prefix, so the fourth row asks for /case3/api/v1/credits
    // and gets the reply routed to /case3.
    auto got = New(baseURL(*server) + "/case" + std::to_string(i)).GetCredits();
    ASSERT_FALSE(got) << cases[i].body;
    EXPECT_EQ(got.error().Message(), cases[i].message) << cases[i].body;
  }
}

TEST(CreditsClient, NonTextMembersReadAsEmpty) {
  // The outer names match in any letter case, so "Success" and "DATA" are accepted. Inside the
  // data the name must be exact, which is why "Author" is passed over. A number, a null or an
  // array in place of a text gives an empty field and does not fail the request.
  auto server = startService(200, R"({"Success": true, "DATA": {"author": "Ada", "email": 5,
      "website": null, "description": ["x"], "Author": "not this one", "author": "Ada Last"}})");
  ASSERT_TRUE(server);
  auto got = New(baseURL(*server)).GetCredits();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->author, "Ada Last");  // a plain map: exact name, last duplicate
  EXPECT_EQ(got->email, "");
  EXPECT_EQ(got->website, "");
  EXPECT_EQ(got->description, "");
}

TEST(CreditsClient, UnreachableServiceIsATransportError) {
  std::string url = "http://127.0.0.1:" + std::to_string(torvane::testing::DeadPort());
  auto got = New(url).GetCredits();
  ASSERT_FALSE(got);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // connection error that follows depends on the system and is left open.
  EXPECT_EQ(got.error().Message().rfind("Get \"" + url + "/api/v1/credits\": ", 0), 0u)
      << got.error().Message();
}

TEST(CreditsClient, BaseAddressComesFromTheEnvironmentFirst) {
  {
    // The braces end this override before the next one begins. The address is only read back, so
    // nothing has to listen on it.
    torvane::testing::ScopedEnv env("TORVANE_CREDITS_URL", "http://127.0.0.1:9");
    EXPECT_EQ(ConfiguredBaseURL(), "http://127.0.0.1:9");
  }
  {
    // A variable that is set but empty counts as not set, and the built-in address is used.
    torvane::testing::ScopedEnv env("TORVANE_CREDITS_URL", "");
    EXPECT_EQ(ConfiguredBaseURL(), build::kCreditsURL);
  }
}

}  // namespace
}  // namespace torvane::credits
