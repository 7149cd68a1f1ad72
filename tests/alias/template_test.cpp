#include "alias/template.hpp"

#include <fmt/core.h>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "net/conn.hpp"
#include "net/test_server.hpp"
#include "support/process.hpp"

namespace torvane::alias {
namespace {

using namespace std::chrono_literals;
using testing::ReadFileOrEmpty;
using testing::ScopedEnv;
using testing::ServerProcess;
using testing::TempDir;
using testing::WriteFileOrDie;
namespace fs = std::filesystem;

// The text in extra lands right before the closing brace, so it must start with a comma when it is
// not empty. Doubled braces are how fmt writes a literal brace. The fixed plugin and tags matter
// to the search test, which matches on them.
std::string templateEntry(int id, const std::string& name, const std::string& short_name,
                          const std::string& category, const std::string& url,
                          const std::string& extra = "") {
  return fmt::format(
      R"({{"id": {}, "name": "{}", "short": "{}", "description": "About {}", "category": "{}",
          "plugin": "jq", "tags": ["Json", "tools"], "version": "1.0", "download_url": "{}"{}}})",
      id, name, short_name, name, category, url, extra);
}

// Back-dates the file so that its cached content seems to be that old. File times use their own
// clock, so the system time has to be converted first.
void setAge(const std::string& path, std::chrono::system_clock::duration age) {
  auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - age);
  fs::last_write_time(path, when);
}

// A local HTTPS server over files in `root_`, the registry under /files/dist/templates.
class TemplateTest : public ::testing::Test {
 protected:
  // The order matters: the certificates must exist before the server starts with them, and the
  // base address needs the port of the running server. SSL_CERT_FILE makes the client accept the
  // test authority that signed the server's certificate.
  void SetUp() override {
    testing::MakeTestCerts(certs_.path());
    server_ = ServerProcess::Start({testing::kSystemPython, testing::NetScript("http_server.py"),
                                    "--cert", certs_ / "localhost.pem", "--key",
                                    certs_ / "localhost.key", "--root", root_.path()});
    ASSERT_TRUE(server_);
    base_ = fmt::format("https://127.0.0.1:{}/files", server_->port());
    ca_ = std::make_unique<ScopedEnv>("SSL_CERT_FILE", certs_ / "ca.pem");
    url_ = std::make_unique<ScopedEnv>("TORVANE_REGISTRY_URL", base_);
    fs::create_directories(root_ / "dist/templates");
    // The second argument is the request timeout, which the silent server test shortens.
    auto tm = TemplateManager::New(home_ / ".torvane/cache", 3s);
    ASSERT_TRUE(tm) << tm.error().Message();
    tm_ = std::make_unique<TemplateManager>(std::move(*tm));
  }

  // As with templateEntry, extra follows the closing bracket of the list directly and must bring
  // its own leading comma.
  void publish(const std::vector<std::string>& templates, const std::string& extra = "") {
    std::string doc = R"({"version": "2.1", "generated_at": "now", "templates": [)";
    for (size_t i = 0; i < templates.size(); ++i) doc += (i ? "," : "") + templates[i];
    doc += "]" + extra + "}";
    WriteFileOrDie(root_ / "dist/templates/registry.json", doc);
  }
  std::string fileURL(const std::string& name) { return base_ + "/" + name; }
  void serveFile(const std::string& name, const std::string& content) {
    WriteFileOrDie(root_ / name, content);
  }
  Manager store() {
    auto m = NewManager(home_ / ".torvane/scripts");
    EXPECT_TRUE(m);
    return std::move(*m);
  }

  // Members are destroyed in reverse order, so the template manager and the environment overrides
  // go first, then the server, and last the directories it reads from.
  TempDir certs_, root_, home_;
  std::unique_ptr<ServerProcess> server_;
  std::string base_;
  std::unique_ptr<ScopedEnv> ca_, url_;
  std::unique_ptr<TemplateManager> tm_;
};

const char kGoodTrove[] =
    "[alias.json-pretty]\nshort='jsp'\ndescription='Pretty JSON'\ncommand='jq'\n"
    "args=['-C', '.']\nparams=[]\nusage='json-pretty'\n";

TEST_F(TemplateTest, FetchCachesRawBytesAndReusesThemForADay) {
  // The stats claim 9 templates while one is published, which shows that the number is read from
  // the document and not counted.
  publish({templateEntry(1, "json-pretty", "jsp", "JSON", "")},
          R"(, "stats": {"total_templates": 9, "plugins_used": ["jq", "yq"]})");
  auto reg = tm_->LoadRegistry(false);
  ASSERT_TRUE(reg) << reg.error().Message();
  EXPECT_EQ(reg->Version, "2.1");
  EXPECT_EQ(reg->Stats.TotalTemplates, 9);
  // The cache holds the served bytes themselves, not a re-encoded form of the parsed registry.
  EXPECT_EQ(ReadFileOrEmpty(tm_->RegistryFile()),
            ReadFileOrEmpty(root_ / "dist/templates/registry.json"));

  // With the server unreachable, a cache younger than a day is still used.
  ScopedEnv dead("TORVANE_REGISTRY_URL", fmt::format("https://127.0.0.1:{}", testing::DeadPort()));
  setAge(tm_->RegistryFile(), 23h);
  auto cached = tm_->ListTemplates();
  ASSERT_TRUE(cached) << cached.error().Message();
  EXPECT_EQ(cached->at(0).Name, "json-pretty");
  auto info = tm_->GetCacheInfo();
  ASSERT_TRUE(info && info->exists);
  // A little time passes between setting the age and reading it, so the age is at least 23 hours
  // rather than exactly that.
  EXPECT_GE(info->age, 23h);

  // At 24 hours it is too old: the fetch fails and the stale file stays as it was.
  setAge(tm_->RegistryFile(), 24h);
  const std::string before = ReadFileOrEmpty(tm_->RegistryFile());
  auto stale = tm_->ListTemplates();
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Message().starts_with("failed to fetch registry: "))
      << stale.error().Message();
  EXPECT_EQ(ReadFileOrEmpty(tm_->RegistryFile()), before);
  // Forced loads never use the cache.
  setAge(tm_->RegistryFile(), 1h);
  // The file is an hour old and would be accepted, so this failure comes from skipping the cache.
  // The next line shows that the same file still serves a normal load.
  EXPECT_FALSE(tm_->LoadRegistry(true));
  EXPECT_TRUE(tm_->LoadRegistry(false));
}

TEST_F(TemplateTest, FailedFetchesLeaveTheCacheAlone) {
  publish({templateEntry(1, "a", "a", "JSON", "")});
  ASSERT_TRUE(tm_->FetchRegistry());
  const std::string cached = ReadFileOrEmpty(tm_->RegistryFile());

  // Three failures follow: cut-off JSON, valid JSON with a string where the id must be a number,
  // and an HTTP error. The comparison at the end covers them all, so a new document has to be
  // parsed before it may replace the cached one.
  WriteFileOrDie(root_ / "dist/templates/registry.json", "{\"templates\": [");
  auto bad = tm_->FetchRegistry();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to parse registry: "));
  WriteFileOrDie(root_ / "dist/templates/registry.json", R"({"templates": [{"id": "7"}]})");
  bad = tm_->FetchRegistry();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to parse registry: "));

  fs::remove(root_ / "dist/templates/registry.json");
  bad = tm_->FetchRegistry();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "failed to fetch registry: HTTP 404");
  EXPECT_EQ(ReadFileOrEmpty(tm_->RegistryFile()), cached);
}

TEST_F(TemplateTest, SilentServerTimesOut) {
  // Accepts connections into its backlog and never answers.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets the kernel pick a free one; getsockname reads it back further
  // down.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes TCP connections for a listening socket even if accept is not called. The
  // client therefore connects and then waits for an answer, which tests the timeout and not a
  // refused connection.
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ScopedEnv silent("TORVANE_REGISTRY_URL",
                   fmt::format("https://127.0.0.1:{}", ntohs(addr.sin_port)));
  // A short timeout keeps the test quick, and a separate cache directory makes the check for a
  // missing registry file meaningful.
  auto tm = TemplateManager::New(home_ / "other-cache", 300ms);
  ASSERT_TRUE(tm);
  auto r = tm->FetchRegistry();
  close(fd);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), net::kTimeout)) << r.error().Message();
  EXPECT_TRUE(r.error().Message().starts_with("failed to fetch registry: "));
  EXPECT_FALSE(fs::exists(tm->RegistryFile()));
}

TEST_F(TemplateTest, BrokenCacheIsFetchedAgain) {
  publish({templateEntry(1, "fresh", "f", "JSON", "")});
  // The file has just been written, so by age it would count as fresh. It is the failed parse that
  // must lead to a new fetch, which then replaces the broken content.
  WriteFileOrDie(tm_->RegistryFile(), "not json");
  auto list = tm_->ListTemplates();
  ASSERT_TRUE(list) << list.error().Message();
  EXPECT_EQ(list->at(0).Name, "fresh");
  EXPECT_NE(ReadFileOrEmpty(tm_->RegistryFile()), "not json");
}

TEST_F(TemplateTest, LookupAndSearch) {
  // The first entry's short name equals the second entry's name, to show which one wins. The last
  // entry spells its keys in mixed case, and the third has non-ASCII capitals in its description.
  publish({templateEntry(1, "first", "second", "JSON", ""),
           templateEntry(2, "second", "s2", "YAML", ""),
           R"({"id": 3, "name": "yaml-view", "short": "yv", "description": "Shows ÉTAT",
               "category": "json", "plugin": "yq", "tags": []})",
           R"({"ID": 4, "NAME": "tagged", "Short": "tg", "description": "x", "category": "Tools",
               "plugin": "fzf", "tags": ["Json"]})"});
  // The first entry in registry order wins, even though it matches by short name and the later one
  // by its full name.
  auto earlier = tm_->GetTemplate("second");
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->Name, "first");
  EXPECT_EQ(tm_->GetTemplate("s2")->Name, "second");
  // Lookup respects case, unlike the search below.
  auto missing = tm_->GetTemplate("Second");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "template not found: Second");

  auto names = [&](const std::string& q) {
    std::vector<std::string> out;
    auto found = tm_->SearchTemplates(q);
    EXPECT_TRUE(found);
    for (const auto& t : *found) out.push_back(t.Name);
    return out;
  };
  // The entries match through different fields: the first by category and tag, the second by its
  // tag, yaml-view by its lower-case category, and tagged by its tag. Results keep registry order.
  EXPECT_EQ(names("JSON"), (std::vector<std::string>{"first", "second", "yaml-view", "tagged"}));
  // Case folding has to go beyond ASCII for the lower-case query to match ÉTAT.
  EXPECT_EQ(names("état"), (std::vector<std::string>{"yaml-view"}));
  EXPECT_EQ(names("FZF"), (std::vector<std::string>{"tagged"}));
  // An empty query matches all four entries.
  EXPECT_EQ(names("").size(), 4u);
  EXPECT_TRUE(names("nothing").empty());
}

TEST_F(TemplateTest, DownloadNamesFilesAndRefusesEscapes) {
  serveFile("t.trove", kGoodTrove);
  TemplateMetadata t{.ID = 5, .Name = "json-pretty", .DownloadURL = fileURL("t.trove")};
  auto path = tm_->DownloadTemplate(t);
  ASSERT_TRUE(path) << path.error().Message();
  // The id is padded to three digits, so 5 becomes 005. The width is a minimum, so 1234 below is
  // not cut.
  EXPECT_EQ(*path, tm_->TemplatesDir() + "/005-json-pretty.trove");
  EXPECT_EQ(ReadFileOrEmpty(*path), kGoodTrove);
  t.ID = 1234;
  EXPECT_EQ(*tm_->DownloadTemplate(t), tm_->TemplatesDir() + "/1234-json-pretty.trove");

  // Refused before any request: the address would not even answer.
  for (std::string name : {"../evil", "a/b", "..\\evil"}) {
    TemplateMetadata bad{.ID = 1,
                         .Name = name,
                         .DownloadURL = fmt::format("http://127.0.0.1:{}/x", testing::DeadPort())};
    // A connection attempt would give a different error, so finding the path separator text proves
    // the name was checked first. The backslash counts as a separator here too.
    auto r = tm_->DownloadTemplate(bad);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find("path separator"), std::string::npos) << r.error().Message();
  }
  EXPECT_FALSE(fs::exists(tm_->TemplatesDir() + "/../001-..\\evil.trove"));

  for (std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://h/x"}) {
    TemplateMetadata bad{.ID = 2, .Name = "x", .DownloadURL = url};
    auto r = tm_->DownloadTemplate(bad);
    ASSERT_FALSE(r) << url;
    EXPECT_TRUE(r.error().Message().starts_with("failed to download template: "))
        << r.error().Message();
  }
  TemplateMetadata gone{.ID = 3, .Name = "gone", .DownloadURL = fileURL("gone.trove")};
  EXPECT_EQ(tm_->DownloadTemplate(gone).error().Message(), "failed to download template: HTTP 404");
}

TEST_F(TemplateTest, InstallAndInstallAll) {
  serveFile("good.trove", kGoodTrove);
  // The second alias is valid but shares a file with a command that is not allowed, so it must not
  // be stored either.
  serveFile("evil.trove",
            "[alias.evil]\ndescription='d'\ncommand='sh'\nargs=['-c']\nusage='u'\n"
            "[alias.fine]\ndescription='d'\ncommand='jq'\nusage='u'\n");
  publish({templateEntry(1, "json-pretty", "jsp", "JSON", fileURL("good.trove")),
           templateEntry(2, "evil", "ev", "JSON", fileURL("evil.trove")),
           templateEntry(3, "missing", "ms", "JSON", fileURL("missing.trove"))});
  Manager m = store();
  // Templates can be installed by short name. The entry names its download, whose file is then
  // imported into the given store.
  ASSERT_TRUE(tm_->InstallTemplate("jsp", m));
  EXPECT_EQ(m.Get("json-pretty")->ShortName, "jsp");
  EXPECT_TRUE(fs::exists(tm_->TemplatesDir() + "/001-json-pretty.trove"));

  auto evil = tm_->InstallTemplate("evil", m);
  ASSERT_FALSE(evil);
  EXPECT_TRUE(evil.error().Message().starts_with(
      "failed to import template: failed to parse import file: alias 'evil': command not in "
      "whitelist: 'sh'"))
      << evil.error().Message();
  EXPECT_FALSE(m.Get("fine"));
  // The prefix appears twice because the download adds it to its own error and the installation
  // wraps that error with the same words.
  EXPECT_EQ(tm_->InstallTemplate("missing", m).error().Message(),
            "failed to download template: failed to download template: HTTP 404");

  std::vector<std::string> failed;
  // A failing template is passed to the callback and the run goes on, so the result is a success
  // with a count of 1. json-pretty counts again although it is already installed.
  auto n = tm_->InstallAllTemplates(
      m, [&](const std::string& name, const Error&) { failed.push_back(name); });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(failed, (std::vector<std::string>{"evil", "missing"}));
}

TEST(RegistryParse, MembersTypesAndCase) {
  // Keys match in any letter case, unknown ones are ignored, and null is accepted for a list or a
  // whole entry. The null template still takes a place in the list, hence the size of 2 below.
  auto reg = ParseRegistry(R"({"VERSION": "1", "Templates": [{"id": 1, "tags": null}, null],
      "categories": [{"name": "JSON", "count": 3, "description": "d"}], "unknown": {"x": 1},
      "stats": {"total_templates": 2, "plugins_used": ["jq"], "last_updated": "today"}})");
  ASSERT_TRUE(reg) << reg.error().Message();
  EXPECT_EQ(reg->Version, "1");
  ASSERT_EQ(reg->Templates.size(), 2u);
  EXPECT_EQ(reg->Categories.at(0).Count, 3);
  EXPECT_EQ(reg->Stats.LastUpdated, "today");
  // Here the types are wrong rather than missing: an array as the document, a number for a string,
  // a fractional id, a numeric tag and similar. The last one is cut-off JSON.
  for (const char* bad : {"[]", R"({"version": 1})", R"({"templates": {}})",
                          R"({"templates": [{"id": 1.5}]})", R"({"templates": [{"tags": [1]}]})",
                          R"({"stats": []})", R"({"categories": [{"count": "3"}]})", "{"}) {
    EXPECT_FALSE(ParseRegistry(bad)) << bad;
  }
}

TEST(FormatDuration, WholeUnits) {
  using std::chrono::duration_cast;
  using D = std::chrono::system_clock::duration;
  // The largest unit that fits is used and the rest is dropped, so 90 minutes gives 1 hours and 47
  // hours gives 1 days. The unit stays plural even for one.
  EXPECT_EQ(formatDuration(D::zero()), "0 seconds");
  EXPECT_EQ(formatDuration(duration_cast<D>(59900ms)), "59 seconds");
  // Negative durations stay in seconds and are cut toward zero: -3.5 seconds becomes -3, not -4.
  EXPECT_EQ(formatDuration(duration_cast<D>(-3500ms)), "-3 seconds");
  EXPECT_EQ(formatDuration(duration_cast<D>(60s)), "1 minutes");
  EXPECT_EQ(formatDuration(duration_cast<D>(90min)), "1 hours");
  EXPECT_EQ(formatDuration(duration_cast<D>(23h + 59min)), "23 hours");
  EXPECT_EQ(formatDuration(duration_cast<D>(24h)), "1 days");
  EXPECT_EQ(formatDuration(duration_cast<D>(47h)), "1 days");
  EXPECT_EQ(formatDuration(duration_cast<D>(48h)), "2 days");
}

}  // namespace
}  // namespace torvane::alias
