// `torvane credits` end to end: a local HTTP server plays the credits service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <regex>
#include <string>

#include "net/test_server.hpp"
#include "support/process.hpp"
#include "support/terminal.hpp"
#include "version/build_config.hpp"

namespace torvane {
namespace {

using testing::ReadFileOrEmpty;
using testing::RunResult;
using testing::RunTorvane;
using testing::ServerProcess;
using testing::TempDir;
using testing::WriteFileOrDie;

// Gives the permission bits only: the mask drops the file type, so a regular file's 0100644 comes
// back as 0644. A failed stat gives 0, which the tests below read as "no manifest was written".
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The expected last block of each credits listing. It is built from the same build constants as
// the program, so a changed website or address does not break the tests.
std::string closing() {
  return fmt::format(
      "\n🦫 Thank you for using TORVANE!\n🌐 Website: {}\n📧 Contact: {}\n☕ Support: {}\n",
      build::kWebsite, build::kContactEmail, build::kSupportURL);
}

// The listing expected when neither the service nor a manifest supplies credits. {0} is used
// twice, because the author is also the single contributor. The closing block is already included,
// so callers must not append it again.
std::string defaultCredits() {
  return fmt::format(
      "👥 TORVANE Credits\nAuthor:  {0}\nEmail:   {1}\nWebsite: {2}\n\nDescription:\n{3}\n\n"
      "Contributors:\n• {0} - Creator & Lead Developer\n",
      build::kAuthor, build::kContactEmail, build::kWebsite, build::kDescription) +
         closing();
}

// One service process answers every scenario, each under its own base address.
class CreditsCli : public ::testing::Test {
 protected:
  // Starts the service once for the whole suite. Each --route takes a base path, a status and a
  // body; the program adds /api/v1/credits to the base itself. The large route is given 2 << 20 =
  // 2097152 bytes, twice the 1 MiB the program accepts.
  static void SetUpTestSuite() {
    service_ = ServerProcess::Start({
        testing::kSystemPython, std::string(TORVANE_SOURCE_DIR) + "/tests/credits/credits_server.py",
        "--route", "/ok", "200",
        R"({"success": true, "data": {"author": "Ada Lovelace", "email": "ada@example.org",
            "website": "https://ada.example", "description": "Engines & more",
            "contributors": [{"name": "Babbage", "role": "Engine"}]}})",
        "--route", "/only-author", "200", R"({"success": true, "data": {"author": "Solo"}})",
        "--route", "/unavailable", "503", R"({"success": true, "data": {"author": "never"}})",
        "--route", "/refused", "200", R"({"success": false, "error": "maintenance window"})",
        "--route", "/array", "200", R"({"success": true, "data": [{"author": "Ada"}]})",
        "--route", "/nonstring", "200",
        R"({"success": true, "data": {"author": "Ada", "email": 42, "website": true,
            "description": null}})",
        "--route", "/hostile", "200",
        R"({"success": true, "data": {"author": "Ada\u001b]0;owned\u0007",
            "email": "a\u009b2J@x", "website": "https://x\u001b[8m",
            "description": "one\nline\u0007 two"}})",
        "--route", "/hostile-error", "200",
        R"({"success": false, "error": "down\u001b]52;c;cm0gLXJmIH4=\u0007"})",
        "--large-route", "/large", std::to_string(2 << 20),
    });
  }
  static void TearDownTestSuite() { service_.reset(); }

  // Runs the command against one scenario. An empty route picks a dead port and never touches
  // service_, so that case works without the service; any other route dereferences service_, which
  // is why tests first assert that it started.
  RunResult credits(const std::string& route) {
    std::string url = route.empty()
                          ? "http://127.0.0.1:" + std::to_string(testing::DeadPort())
                          : "http://127.0.0.1:" + std::to_string(service_->port()) + route;
    testing::RunOptions options;
    options.env["TORVANE_CREDITS_URL"] = url;
    return RunTorvane(home_.path(), {"credits"}, options);
  }
  std::string manifestPath() const { return home_ / ".config/torvane/torvane-manifest.json"; }

  // Shared by the suite, while home_ is new for each test: a manifest stored by one test is never
  // seen by another.
  static inline std::unique_ptr<ServerProcess> service_;
  TempDir home_;
};

TEST_F(CreditsCli, FetchedCreditsAreShownAndStored) {
  ASSERT_TRUE(service_);
  RunResult r = credits("/ok");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "👥 TORVANE Credits\nAuthor:  Ada Lovelace\nEmail:   ada@example.org\n"
            "Website: https://ada.example\n\nDescription:\nEngines & more\n" + closing());
  EXPECT_EQ(modeOf(manifestPath()), 0644u);
  EXPECT_EQ(modeOf(home_ / ".config/torvane"), 0755u);
  std::string text = ReadFileOrEmpty(manifestPath());
  std::smatch stamp;
  // The time of saving can't be predicted, so it is captured here and put back into the expected
  // text below. The fraction is optional, with one to nine digits, and the zone is Z or an offset.
  // The backslash before the last quote matters: without it, the parenthesis and quote together
  // would end the raw string early.
  ASSERT_TRUE(std::regex_search(
      text, stamp, std::regex(R"("last_updated": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))\"\n\}$)")))
      << text;
  EXPECT_EQ(text,
            "{\n"
            "  \"version\": {\n"
            "    \"version\": \"1.0.0\",\n"
            "    \"build_date\": \"2024-01-01T00:00:00Z\",\n"
            "    \"git_commit\": \"dev\"\n"
            "  },\n"
            "  \"credits\": {\n"
            "    \"author\": \"Ada Lovelace\",\n"
            "    \"email\": \"ada@example.org\",\n"
            "    \"website\": \"https://ada.example\",\n"
            "    \"description\": \"Engines \\u0026 more\",\n"
            "    \"contributors\": null\n"
            "  },\n"
            "  \"last_updated\": \"" + stamp[1].str() + "\"\n"
            "}");

  // With the service gone, the stored credits are shown and the file is left alone.
  RunResult offline = credits("/unavailable");
  EXPECT_EQ(offline.status, 0);
  EXPECT_EQ(offline.out,
            "⚠️  API unavailable, using local manifest: HTTP 503: 503 Service Unavailable\n\n"
            "👥 TORVANE Credits\nAuthor:  Ada Lovelace\nEmail:   ada@example.org\n"
            "Website: https://ada.example\n\nDescription:\nEngines & more\n" + closing());
  // The comparison includes last_updated, so even a rewrite with the same credits and a new time
  // would be noticed.
  EXPECT_EQ(ReadFileOrEmpty(manifestPath()), text);
}

TEST_F(CreditsCli, OnlyAnAuthorPrintsOnlyTheAuthorLine) {
  ASSERT_TRUE(service_);
  RunResult r = credits("/only-author");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "👥 TORVANE Credits\nAuthor:  Solo\n" + closing());
  std::string text = ReadFileOrEmpty(manifestPath());
  // Members missing from the answer are stored as empty strings, while the listing above drops
  // their lines, the Description heading included.
  EXPECT_NE(text.find("\"author\": \"Solo\",\n    \"email\": \"\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"contributors\": null"), std::string::npos);
}

// A number, a boolean and a null each count as an empty text and lose their line. They don't spoil
// the rest of the answer: the author is still shown, and no fallback warning appears.
TEST_F(CreditsCli, NonStringMembersAreLeftEmpty) {
  ASSERT_TRUE(service_);
  RunResult r = credits("/nonstring");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "👥 TORVANE Credits\nAuthor:  Ada\n" + closing());
}

TEST_F(CreditsCli, ServiceFailuresFallBackToTheDefaultsWithoutWriting) {
  ASSERT_TRUE(service_);
  struct Case {
    std::string route;
    std::string reason;
  };
  // Three different stages fail: the HTTP status, the success flag and the shape of data. The 503
  // body is itself a valid success answer, so seeing "never" as the author would mean the status
  // had been ignored.
  const Case cases[] = {
      {"/unavailable", "HTTP 503: 503 Service Unavailable"},
      {"/refused", "API error: maintenance window"},
      {"/array", "invalid credits data format"},
  };
  for (const auto& c : cases) {
    RunResult r = credits(c.route);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "⚠️  API unavailable, using local manifest: " + c.reason + "\n\n" +
                         defaultCredits());
    // All cases share one home, so a manifest written by any of them would also show up in the
    // later ones.
    EXPECT_EQ(modeOf(manifestPath()), 0u) << "a manifest was written for " << c.route;
  }
}

// A well-formed answer over the size limit, and a service on another machine over plain
// http (refused before connecting): the defaults are shown and nothing is stored.
TEST_F(CreditsCli, OversizedOrPlainRemoteAnswersAreNotStored) {
  ASSERT_TRUE(service_);
  const std::string large = "http://127.0.0.1:" + std::to_string(service_->port()) + "/large";
  struct Case {
    std::string base, reason;
  } const cases[] = {
      {large, "Get \"" + large + "/api/v1/credits\": response body too large: more than 1 MiB"},
      {"http://192.0.2.1:8787",
       "Get \"http://192.0.2.1:8787/api/v1/credits\": plain http is only allowed to loopback "
       "hosts, not \"192.0.2.1\": use https"},
  };
  for (const auto& c : cases) {
    // Sets the address directly, because credits() can only build loopback ones.
    testing::RunOptions options;
    options.env["TORVANE_CREDITS_URL"] = c.base;
    RunResult r = RunTorvane(home_.path(), {"credits"}, options);
    EXPECT_EQ(r.status, 0);
    // Compared whole, shown in part: a wrong answer would print two megabytes.
    EXPECT_TRUE(r.out == "⚠️  API unavailable, using local manifest: " + c.reason + "\n\n" +
                             defaultCredits())
        << r.out.substr(0, 400);
    EXPECT_EQ(modeOf(manifestPath()), 0u) << "a manifest was written for " << c.base;
  }
}

TEST_F(CreditsCli, NoServiceShowsTheDefaultsAndWritesNothing) {
  RunResult r = credits("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Only the start is fixed: the port and the text of the connection error vary.
  const std::string prefix = "⚠️  API unavailable, using local manifest: Get \"http://127.0.0.1:";
  ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
  // The first blank line ends the warning; skipping its two newlines leaves exactly the listing.
  size_t blank = r.out.find("\n\n");
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(r.out.substr(blank + 2), defaultCredits());
  EXPECT_EQ(modeOf(manifestPath()), 0u);
}

TEST_F(CreditsCli, BrokenManifestsShowTheDefaultsSilently) {
  // Malformed JSON, and a manifest without credits: the built-in credits are shown.
  for (const char* text : {"{\"credits\": {\"author\": ", "{\"credits\": null}", "{}"}) {
    WriteFileOrDie(manifestPath(), text);
    RunResult r = credits("/unavailable");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "⚠️  API unavailable, using local manifest: HTTP 503: 503 Service Unavailable\n\n" +
                         defaultCredits()) << text;
    // The unusable text stays as it was: falling back neither repairs nor replaces the file.
    EXPECT_EQ(ReadFileOrEmpty(manifestPath()), text);
  }
}

TEST_F(CreditsCli, AnUnreadableManifestIsReported) {
  ASSERT_EQ(::mkdir((home_ / ".config").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((home_ / ".config/torvane").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(manifestPath().c_str(), 0755), 0);  // a directory in the file's place
  RunResult r = credits("/refused");
  EXPECT_EQ(r.status, 0);
  // The match covers the whole output, so the two messages must stand alone, with no default
  // credits and no closing block after them. The system's own error text is left open.
  std::regex want(
      "⚠️  API unavailable, using local manifest: API error: maintenance window\n\n"
      "❌ Error loading manifest: [^\n]*torvane-manifest.json[^\n]*\n");
  EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;

  // A manifest that cannot be read does not hide fetched credits; nothing is saved.
  RunResult ok = credits("/only-author");
  EXPECT_EQ(ok.status, 0);
  // Being exact, this also shows that no warning about saving is printed here, unlike with the
  // dangling link in the next test.
  EXPECT_EQ(ok.out, "👥 TORVANE Credits\nAuthor:  Solo\n" + closing());
}

TEST_F(CreditsCli, CreditsThatCannotBeSavedAreStillShown) {
  ASSERT_TRUE(service_);
  // A dangling link reads as a missing file (defaults) but cannot be written through.
  ASSERT_EQ(::mkdir((home_ / ".config").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((home_ / ".config/torvane").c_str(), 0755), 0);
  // The link's target lies in directories that don't exist, so creating the file through it fails.
  ASSERT_EQ(::symlink((home_ / "no/such/dir/file").c_str(), manifestPath().c_str()), 0);
  RunResult r = credits("/only-author");
  EXPECT_EQ(r.status, 0);
  std::regex want("⚠️  Could not save local manifest: [^\n]+\n\n");
  // Splits off the warning with its blank line. If there were none, npos + 2 would wrap to 1 and
  // head would be a single byte, which fails the match below instead of throwing.
  std::string head = r.out.substr(0, r.out.find("\n\n") + 2);
  EXPECT_TRUE(std::regex_match(head, want)) << r.out;
  EXPECT_EQ(r.out.substr(head.size()), "👥 TORVANE Credits\nAuthor:  Solo\n" + closing());
}

// The service's texts, and its error text, are shown as visible escapes: a terminal never gets
// to act on them.
TEST_F(CreditsCli, ServiceTextsReachTheTerminalOnlyAsVisibleEscapes) {
  auto r = credits("/hostile");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testing::FindTerminalControl(r.out), "") << r.out;
  EXPECT_NE(r.out.find("Author:  Ada\\x1b]0;owned\\x07\nEmail:   a\\u009b2J@x\n"
                       "Website: https://x\\x1b[8m\n\nDescription:\none\nline\\x07 two\n"),
            std::string::npos)
      << r.out;

  r = credits("/hostile-error");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testing::FindTerminalControl(r.out), "") << r.out;
  // The error text takes another path, into the warning line, and must be escaped there too.
  EXPECT_NE(r.out.find("API error: down\\x1b]52;c;cm0gLXJmIH4=\\x07\n"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace torvane
