// End to end: the `--json` form of every list and show command, read back with Python's json
// module and held against the plain output of the same command and the fields its help names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "e2e/plugin_view_fixture.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace fs = std::filesystem;

// Runs list and show commands twice, plain and with --json, and checks that the two agree. One
// home directory, filled once by SetUpTestSuite, serves the whole suite, so a test that adds to it
// must also remove what it added. Documents go through a Python helper by way of leaves, which
// turns chosen paths into lines of text. These lines are looked up in the plain output, while a
// record's key list is compared with the field names parsed from the command's help. Further tests
// cover secrets, control characters, errors and notes on standard error.
const std::string kData = std::string(TORVANE_SOURCE_DIR) + "/tests/data";
// Nothing listens there: the credits fall back to the local manifest at once.
const std::string kNowhere = "http://127.0.0.1:9";
// The secrecy test searches for the first two letters of this value, so a new value needs a new
// search string there.
constexpr const char* kSecretValue = "Zq9-very-secret-77";

// A final newline adds no empty entry, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The record fields the `--json` flag's help promises, sorted and joined by ", ".
std::string documentedFields(const std::string& help) {
  std::smatch m;
  static const std::regex kFlag(
      R"(--json +print one JSON document: an? [a-z ]+? with the fields ([a-z_, ]+))");
  // An empty result means that the help lacks the phrase; the caller asserts against it.
  if (!std::regex_search(help, m, kFlag)) return "";
  std::vector<std::string> names;
  std::string list = m[1].str();
  // For "name, type, tags" the commas are at 4 and 10, so names start at 0, 6 and 12; the last
  // search gives npos, which takes the rest and ends the loop.
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(", ", start);
    names.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  // The result is compared as one string with the document's key line, so the order in which the
  // help names the fields must not matter.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
  return joined;
}

class JsonOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The home comes first because the torvane and ok helpers dereference it.
    home_ = new TempDir();
    PluginPackages::Build();
    const std::string& home = home_->path();
    PluginPackages::Install(
        home, "shout", {.version = "2.4.1", .author = "Ann Author", .description = "Says things"});
    ok({"alias", "set", "jq-pretty", "jq -C .", "--description", "Pretty print JSON"});
    // The parameter and the non-ASCII description give the later comparison a filled params field
    // and UTF-8 text to carry through JSON.
    ok({"alias", "set", "api-get", "xh GET ${url}", "--params", "url", "--description",
        "Fetch a Größe"});
    ok({"secret", "init", "--method", "age"});
    ok({"secret", "set", "deploy-key", "--type", "api_key", "--value", kSecretValue, "--tags",
        "ci,prod", "--description", "Deploys"});
    ok({"plugin", "scan"});
    fs::create_directories(home + "/.torvane/cache");
    // The registry address leads nowhere, so registry templates have to come from this copy in the
    // cache.
    fs::copy_file(kData + "/registry_cache.json", home + "/.torvane/cache/template_registry.json");
  }
  static void TearDownTestSuite() {
    PluginPackages::Release();
    delete home_;
  }

  static RunResult torvane(const std::vector<std::string>& args, RunOptions o = {}) {
    // The options are taken by value: a caller's other variables stay, and these two addresses are
    // set on the copy.
    o.env["TORVANE_CREDITS_URL"] = kNowhere;
    o.env["TORVANE_REGISTRY_URL"] = kNowhere;
    return RunTorvane(home_->path(), args, o);
  }
  static void ok(const std::vector<std::string>& args) {
    auto r = torvane(args);
    // A failed ASSERT leaves just this helper; the calling test or setup carries on with its next
    // line.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // The values at `paths` in the document `json`, one per line; fails the test when Python
  // cannot read it.
  static std::vector<std::string> leaves(const std::string& json,
                                         const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {"/usr/bin/python3", kData + "/json_leaves.py"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    auto r = torvane::testing::Run(argv, {.stdin_data = json});
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(r.status, 0) << r.err << "\n" << json;
    return lines(r.out);
  }

  // Created in SetUpTestSuite and deleted in TearDownTestSuite, so it outlives the fixture object
  // of each single test.
  static TempDir* home_;
};
TempDir* JsonOutput::home_ = nullptr;

TEST_F(JsonOutput, EveryListAndShowCommandAgreesWithItsPlainOutputAndItsHelp) {
  // Command and operands are kept apart because the help is requested for the command alone.
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> operands;
    std::vector<std::string> paths;  // values that the plain output shows too
    std::string record;              // where one record lies ("" for the document itself)
  };
  // Paths starting with "*" visit each element of a list. Record "0" needs at least one element,
  // which the setup provides for aliases, secrets and plugins.
  const std::vector<Case> cases = {
      {{"alias", "list"}, {}, {"*.name", "*.short", "*.command", "*.description"}, "0"},
      {{"alias", "get"},
       {"api-get"},
       {"name", "description", "command", "args", "params", "usage"},
       ""},
      {{"alias", "template", "list"}, {}, {"*.name", "*.short", "*.description", "*.plugin"}, "0"},
      {{"alias", "template", "search"},
       {"größe"},
       {"*.name", "*.short", "*.category", "*.plugin"},
       "0"},
      {{"alias", "template", "show"},
       {"yaml-größe"},
       {"name", "short", "description", "category", "plugin", "version", "tags"},
       ""},
      {{"secret", "list"}, {}, {"*.name", "*.type", "*.tags"}, "0"},
      {{"credits"}, {}, {"author", "email", "website", "contributors.*.name"}, ""},
      {{"version"}, {}, {"version", "commit", "build_date", "compiler", "os", "arch"}, ""},
      {{"plugin", "list"}, {}, {"*.name", "*.version", "*.author", "*.description"}, "0"},
      {{"plugin", "scan"}, {}, {"*.name", "*.version", "*.author", "*.description"}, "0"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.command;
    args.insert(args.end(), c.operands.begin(), c.operands.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    auto plain = torvane(args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    args.push_back("--json");
    // Forced colours must not reach the document either.
    auto json = torvane(args, {.env = {{"CLICOLOR_FORCE", "1"}}});
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_THAT(json.out, Not(IsEmpty()));
    // A value counts as shown when it occurs anywhere in the plain text, so column layout plays no
    // part.
    for (const auto& value : leaves(json.out, c.paths)) {
      EXPECT_THAT(plain.out, HasSubstr(value)) << "JSON value missing from the plain output";
    }
    std::vector<std::string> help_args = c.command;
    help_args.push_back("--help");
    std::string documented = documentedFields(torvane(help_args).out);
    ASSERT_THAT(documented, Not(IsEmpty()));
    // Record "0" becomes "0:keys" and the empty record ":keys", the document itself.
    auto keys = leaves(json.out, {c.record + ":keys"});
    ASSERT_FALSE(keys.empty());
    // Equality works both ways: an undocumented key fails just like a documented one that is
    // absent.
    EXPECT_EQ(keys[0], documented);
  }
}

TEST_F(JsonOutput, SecretListNeverShowsAValueNorItsMask) {
  auto r = torvane({"secret", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Neither the value ("Zq9-...-77") nor its mask ("Zq**...**77").
  EXPECT_THAT(r.out, Not(HasSubstr("Zq")));
  // This covers the whole document, so the secret's name, tags and description in the setup must
  // not contain an asterisk.
  EXPECT_THAT(r.out, Not(HasSubstr("*")));
  // The count is 0 because no command in the suite reads the secret's value back.
  EXPECT_EQ(leaves(r.out, {"0.access_count", "0.description"}),
            (std::vector<std::string>{"0", "Deploys"}));
}

TEST_F(JsonOutput, ControlCharactersAreEscapedAndRoundTrip) {
  ok({"alias", "set", "bell", "jq .", "--description", "red \x1b[31mtext\x07"});
  auto r = torvane({"alias", "get", "bell", "--json"}, {.env = {{"CLICOLOR_FORCE", "1"}}});
  // Deleted before the assertion, which would otherwise leave the alias in the shared home when it
  // fails.
  ok({"alias", "delete", "bell"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The raw escape byte must be absent from the text, yet the next check wants it back after
  // decoding; together they require a JSON escape.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(leaves(r.out, {"description"}), (std::vector<std::string>{"red \x1b[31mtext\x07"}));
}

TEST_F(JsonOutput, FailuresStayOnStandardErrorWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"alias", "get", "missing", "--json"}, "failed to get alias"},
      {{"alias", "template", "show", "missing", "--json"}, "template not found"},
  };
  for (const auto& c : cases) {
    auto r = torvane(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    // A script reading standard output gets nothing at all, not a partial document.
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
}

TEST_F(JsonOutput, CreditsNotesGoToStandardError) {
  auto r = torvane({"credits", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("API unavailable"));
  // The fallback note must not mix with the document, which still has to parse.
  EXPECT_THAT(leaves(r.out, {":keys"}), Not(IsEmpty()));
}

}  // namespace
}  // namespace torvane::testing
