// End to end: the template commands against a local HTTPS registry with a test CA, serving
// the sample registry of examples/templates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <fmt/format.h>

#include "net/test_server.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSample = std::string(TORVANE_SOURCE_DIR) + "/examples/templates/dist";

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

void setAge(const std::string& path, std::chrono::system_clock::duration age) {
  fs::last_write_time(path,
                      std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - age));
}

class TemplateCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TempDir();
    root_ = new TempDir();
    MakeTestCerts(certs_->path());
    server_ = ServerProcess::Start({kSystemPython, NetScript("http_server.py"), "--cert",
                                    (*certs_) / "localhost.pem", "--key",
                                    (*certs_) / "localhost.key", "--root", root_->path()})
                  .release();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete root_;
    delete certs_;
  }

  // Each test publishes a copy of the sample under its own prefix.
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    static int n = 0;
    prefix_ = fmt::format("t{}", ++n);
    base_ = fmt::format("https://127.0.0.1:{}/files/{}", server_->port(), prefix_);
    fs::create_directories((*root_) / prefix_);
    fs::copy(kSample, (*root_) / (prefix_ + "/dist"), fs::copy_options::recursive);
    registry_ = (*root_) / (prefix_ + "/dist/templates/registry.json");
    WriteFileOrDie(registry_,
                   replaceAll(ReadFileOrEmpty(registry_), "https://localhost:8443", base_));
  }

  RunResult torvane(const std::vector<std::string>& args, const std::string& base = "") {
    RunOptions o;
    o.env["SSL_CERT_FILE"] = (*certs_) / "ca.pem";
    o.env["TORVANE_REGISTRY_URL"] = base.empty() ? base_ : base;
    return RunTorvane(home_.path(), args, o);
  }
  std::string cache() const { return home_ / ".torvane/cache/template_registry.json"; }
  std::string deadBase() const { return "https://127.0.0.1:" + std::to_string(DeadPort()); }

  static TempDir* certs_;
  static TempDir* root_;
  static ServerProcess* server_;
  std::string prefix_, base_, registry_;
  TempDir home_;
};
TempDir* TemplateCli::certs_ = nullptr;
TempDir* TemplateCli::root_ = nullptr;
ServerProcess* TemplateCli::server_ = nullptr;

TEST_F(TemplateCli, BrowseTheRegistry) {
  auto r = torvane({"alias", "template", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Template Registry (cached 0 seconds ago)\n\n"
            "=== JSON ===\n"
            "  json-pretty   (jsp)   - Pretty print JSON with colours   [jq]\n"
            "  json-keys     (jsk)   - List the keys of a JSON object   [jq]\n\n"
            "=== YAML ===\n  yaml-pretty   (ymp)   - Pretty print YAML   [yq]\n\n"
            "=== Converter ===\n  yaml-to-json   (y2j)   - Convert YAML to JSON   [yq]\n\n"
            "=== Finder ===\n"
            "  find-file   (ff)   - Find a file interactively with a preview   [fzf]\n\n"
            "=== HTTP ===\n"
            "  http-get   (hget)   - Send a GET request and show the response   [xh]\n\n"
            "=== Markdown ===\n  md-view   (mdv)   - Read a Markdown file in the pager   [glow]\n\n"
            "=== System ===\n"
            "  disk-usage   (dus)   - Analyse disk usage of a directory   [gdu]\n\n"
            "=== Development ===\n  task-next   (tnx)   - Show the next tasks   [task]\n\n"
            "Total: 9 templates\n\n"
            "Use 'torvane alias template install <name>' to install a template\n"
            "Use 'torvane alias template refresh' to update the registry\n");
  EXPECT_EQ(ReadFileOrEmpty(cache()), ReadFileOrEmpty(registry_));

  r = torvane({"alias", "template", "search", "JSON"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Search results for 'JSON' (3 found):\n\n"
            "NAME           SHORT   CATEGORY    PLUGIN   DESCRIPTION\n"
            "────           ─────   ────────    ──────   ───────────\n"
            "json-pretty    jsp     JSON        jq       Pretty print JSON with colours\n"
            "json-keys      jsk     JSON        jq       List the keys of a JSON object\n"
            "yaml-to-json   y2j     Converter   yq       Convert YAML to JSON\n"
            "\nUse 'torvane alias template show <name>' for details\n");
  r = torvane({"alias", "template", "search", "zzz"});
  EXPECT_EQ(r.out, "No templates found matching 'zzz'\n");

  r = torvane({"alias", "template", "show", "y2j"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Template: yaml-to-json\nShort Name: y2j\nDescription: Convert YAML to JSON\n"
            "Category: Converter\nPlugin: yq\nVersion: 1.0.0\nTags: yaml, json, convert\n\n"
            "Install with:\n  torvane alias template install yaml-to-json\n");
  r = torvane({"alias", "template", "show", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("template not found: template not found: nope\n"));

  r = torvane({"alias", "template", "categories"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Template Categories:\n\n"
            "CATEGORY      COUNT   DESCRIPTION\n"
            "────────      ─────   ───────────\n"
            "JSON          2       Query and format JSON\n"
            "YAML          1       Query and format YAML\n"
            "Converter     1       Convert between data formats\n"
            "Finder        1       Find files and text\n"
            "HTTP          1       Talk to web services\n"
            "Markdown      1       Read Markdown documents\n"
            "System        1       Inspect the system\n"
            "Development   1       Day-to-day development tasks\n"
            "\nTotal: 8 categories\n");

  r = torvane({"alias", "template", "refresh"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Refreshing template registry...\n✓ Registry refreshed successfully\n"
            "  Version: 1.0.0\n  Total templates: 9\n"
            "  Plugins used: jq, yq, xh, fzf, glow, gdu, task\n"
            "  Last updated: 2026-12-01T12:00:00Z\n");
}

TEST_F(TemplateCli, InstallOneAndAll) {
  auto r = torvane({"alias", "template", "install", "jsp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Installing template 'jsp'...\n✓ Template 'jsp' installed successfully\n\n"
            "Run with:\n  torvane -a jsp\n  torvane alias run json-pretty\n");
  EXPECT_EQ(ReadFileOrEmpty(home_ / ".torvane/cache/templates/001-json-pretty.trove"),
            ReadFileOrEmpty((*root_) / (prefix_ + "/dist/templates/json-pretty.trove")));
  r = torvane({"alias", "get", "json-pretty"});
  EXPECT_THAT(r.out, HasSubstr("Command: jq\nArgs: [-C .]\n"));

  fs::remove((*root_) / (prefix_ + "/dist/templates/md-view.trove"));
  r = torvane({"alias", "template", "install-all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Installing all templates...\n✓ Installed 8 templates successfully\n\n"
            "Use 'torvane alias list' to see all installed aliases\n");
  EXPECT_EQ(r.err,
            "Warning: failed to install template 'md-view': failed to download template: failed "
            "to download template: HTTP 404\n");
  r = torvane({"alias", "list"});
  EXPECT_THAT(r.out, StartsWith("Configured aliases (8):\n"));
}

TEST_F(TemplateCli, CacheIsReusedForADayAndNeverWhenStale) {
  ASSERT_EQ(torvane({"alias", "template", "list"}).status, 0);
  const std::string cached = ReadFileOrEmpty(cache());
  // No server at all: a fresh cache answers.
  setAge(cache(), 23h);
  auto r = torvane({"alias", "template", "list"}, deadBase());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("Template Registry (cached 23 hours ago)\n\n=== JSON ===\n"));
  setAge(cache(), -90s);
  r = torvane({"alias", "template", "categories"}, deadBase());
  ASSERT_EQ(r.status, 0) << r.err;
  r = torvane({"alias", "template", "list"}, deadBase());
  EXPECT_TRUE(
      std::regex_search(r.out, std::regex("^Template Registry \\(cached -[0-9]+ seconds ago\\)")))
      << r.out;

  setAge(cache(), 24h);
  r = torvane({"alias", "template", "list"}, deadBase());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: failed to list templates: failed to fetch registry: Get "));
  EXPECT_EQ(ReadFileOrEmpty(cache()), cached);

  // At 24 hours with the server up, it is fetched again.
  WriteFileOrDie(registry_, replaceAll(ReadFileOrEmpty(registry_), "\"1.0.0\"", "\"1.0.1\""));
  setAge(cache(), 24h);
  r = torvane({"alias", "template", "show", "jsp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Version: 1.0.1\n"));
  EXPECT_EQ(ReadFileOrEmpty(cache()), ReadFileOrEmpty(registry_));
}

TEST_F(TemplateCli, FailedFetchesLeaveTheCacheUntouched) {
  ASSERT_EQ(torvane({"alias", "template", "list"}).status, 0);
  const std::string cached = ReadFileOrEmpty(cache());
  struct Case {
    std::string label;
    void (*prepare)(const std::string& registry);
    std::string err;
  };
  const std::vector<Case> cases = {
      {"invalid JSON", [](const std::string& reg) { WriteFileOrDie(reg, "{\"templates\": [1,"); },
       "Error: failed to refresh registry: failed to parse registry: "},
      {"404", [](const std::string& reg) { fs::remove(reg); },
       "Error: failed to refresh registry: failed to fetch registry: HTTP 404\n"},
  };
  for (const auto& c : cases) {
    c.prepare(registry_);
    auto r = torvane({"alias", "template", "refresh"});
    EXPECT_EQ(r.status, 1) << c.label;
    EXPECT_EQ(r.out, "Refreshing template registry...\n") << c.label;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.label;
    EXPECT_EQ(ReadFileOrEmpty(cache()), cached) << c.label;
  }
  auto r = torvane({"alias", "template", "refresh"}, deadBase());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to refresh registry: failed to fetch registry: Get "));
  EXPECT_EQ(ReadFileOrEmpty(cache()), cached);

  // No cache at all: nothing is written by a failed fetch.
  fs::remove(cache());
  r = torvane({"alias", "template", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to list templates: failed to fetch registry: HTTP 404\n"));
  EXPECT_FALSE(fs::exists(cache()));
}

TEST_F(TemplateCli, HostileTemplatesAreRefused) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/x.trove";
  WriteFileOrDie(registry_, R"({"templates": [
      {"id": 1, "name": "../evil", "short": "e1", "category": "JSON", "download_url": ")" +
                                dead +
                                R"("},
      {"id": 2, "name": "..\\evil", "short": "e2", "category": "JSON", "download_url": ")" +
                                dead +
                                R"("},
      {"id": 3, "name": "local", "short": "e3", "category": "JSON",
       "download_url": "file:///etc/passwd"},
      {"id": 4, "name": "sneaky", "short": "e4", "category": "JSON",
       "download_url": ")" + base_ +
                                R"(/sneaky.trove"}]})");
  WriteFileOrDie((*root_) / (prefix_ + "/sneaky.trove"),
                 "[alias.sneaky]\ndescription = 'd'\ncommand = 'bash'\nargs = ['-c', 'id']\n"
                 "usage = 'u'\n");
  struct Case {
    std::string name, err;
  };
  const std::vector<Case> cases = {
      {"e1",
       "Error: failed to install template: failed to download template: invalid template "
       "name \"../evil\": it must not contain a path separator\n"},
      {"e2",
       "Error: failed to install template: failed to download template: invalid template "
       "name \"..\\\\evil\": it must not contain a path separator\n"},
      {"local", "unsupported protocol scheme \"file\"\n"},
      {"sneaky",
       "Error: failed to install template: failed to import template: failed to parse "
       "import file: alias 'sneaky': command not in whitelist: 'bash'"},
  };
  for (const auto& c : cases) {
    auto r = torvane({"alias", "template", "install", c.name});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "Installing template '" + c.name + "'...\n");
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.name;
  }
  EXPECT_EQ(fs::directory_iterator(home_ / ".torvane/cache/templates")->path().filename(),
            "004-sneaky.trove");
  EXPECT_FALSE(fs::exists(home_ / ".torvane/cache/001-..trove"));
  EXPECT_FALSE(fs::exists(home_ / ".torvane/scripts/aliases.trove"));
}

}  // namespace
}  // namespace torvane::testing
