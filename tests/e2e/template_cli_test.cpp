// End to end: the template commands against a local HTTPS registry with a test CA, serving
// the sample registry of examples/templates.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/plugin_view_fixture.hpp"
#include "net/test_server.hpp"
#include "support/process.hpp"
#include "support/terminal.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The built sample tree in the source directory. SetUp copies it for each test, so tests may edit,
// delete or sign the published files without changing the source.
const std::string kSample = std::string(TORVANE_SOURCE_DIR) + "/examples/templates/dist";

// Replaces matches from left to right and goes on after the inserted text, so a `to` that contains
// `from` is not replaced again. `from` must not be empty: an empty string is found at every
// position and the loop would not end. Text without a match comes back unchanged and unreported,
// so a search string that no longer fits the sample leaves the registry as it was.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// Moves the file's modification time back by `age`, which is how the tests make the cache fresh or
// stale without waiting. A negative age puts the time in the future. The file must exist, since
// last_write_time throws otherwise, so a command has to fill the cache first. The conversion is
// needed because file times use file_clock, not system_clock.
void setAge(const std::string& path, std::chrono::system_clock::duration age) {
  fs::last_write_time(path,
                      std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - age));
}

// Two servers, one HTTPS and one plain, run for the whole suite over one root directory. Each test
// publishes its own copy of the sample below that root and has its own home, since GoogleTest
// builds a new fixture object per test. Within a test the home is kept from one command to the
// next, so cache, aliases and signature records build up and the order of the commands matters.
class TemplateCli : public ::testing::Test {
 protected:
  // The directories are made before the servers because both servers are given the path of the
  // root when they start. The raw pointers own what release() hands over, and TearDownTestSuite
  // deletes them.
  static void SetUpTestSuite() {
    certs_ = new TempDir();
    root_ = new TempDir();
    server_ = StartHttpsFileServer(certs_->path(), root_->path()).release();
    PluginPackages::Build();
    // Serves the same root as the HTTPS server, so a redirect from https to plain http leads to a
    // file that is really there. A refused redirect can then not be mistaken for a missing file.
    plain_ =
        ServerProcess::Start({kSystemPython, NetScript("http_server.py"), "--root", root_->path()})
            .release();
  }
  // Stops the servers before deleting the directories they serve. A pointer left null by a server
  // that did not start is harmless to delete.
  static void TearDownTestSuite() {
    PluginPackages::Release();
    delete plain_;
    delete server_;
    delete root_;
    delete certs_;
  }

  // Each test publishes a copy of the sample under its own prefix.
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a server that did not start is
    // reported here instead of being dereferenced for its port just below.
    ASSERT_NE(server_, nullptr);
    ASSERT_NE(plain_, nullptr);
    // Counts over the whole process: the first test publishes under t1, the second under t2. Files
    // that one test removes or alters therefore do not reach the next, although all share the
    // root.
    static int n = 0;
    prefix_ = fmt::format("t{}", ++n);
    // The server gives out the root directory below /files, so the directory t1 is reached as
    // /files/t1. This URL takes the place of the registry's usual address.
    base_ = fmt::format("https://127.0.0.1:{}/files/{}", server_->port(), prefix_);
    fs::create_directories((*root_) / prefix_);
    fs::copy(kSample, (*root_) / (prefix_ + "/dist"), fs::copy_options::recursive);
    registry_ = (*root_) / (prefix_ + "/dist/templates/registry.json");
    // The sample's download links name a fixed local address. Rewriting them to this test's base
    // makes templates come from the copy just published, on the port the server got for this run.
    // It needs both the copy and base_, so it stays last.
    WriteFileOrDie(registry_,
                   replaceAll(ReadFileOrEmpty(registry_), "https://localhost:8443", base_));
  }

  // Runs the program with the test CA as its trusted certificates and `base` as the registry
  // address, where an empty `base` means this test's own copy. The home is the same for each call,
  // so a later call can be answered from the cache that an earlier one wrote.
  RunResult torvane(const std::vector<std::string>& args, const std::string& base = "") {
    RunOptions o;
    o.env["SSL_CERT_FILE"] = (*certs_) / "ca.pem";
    o.env["TORVANE_REGISTRY_URL"] = base.empty() ? base_ : base;
    return RunTorvane(home_.path(), args, o);
  }
  std::string cache() const { return home_ / ".torvane/cache/template_registry.json"; }
  // A registry address at which a fetch is expected to fail to connect. A command that succeeds
  // with it must have had its answer from the cache.
  std::string deadBase() const { return "https://127.0.0.1:" + std::to_string(DeadPort()); }

  // Static because the suite hooks run without a fixture object, and shared because starting
  // servers for each test would be slow.
  static TempDir* certs_;
  static TempDir* root_;
  static ServerProcess* server_;
  static ServerProcess* plain_;  // the same files over plain http
  // For the first test: prefix_ is "t1", base_ the URL of that directory, and registry_ the path
  // on disk of its registry.json, which tests rewrite to change what the server answers.
  std::string prefix_, base_, registry_;
  TempDir home_;
};
TempDir* TemplateCli::certs_ = nullptr;
TempDir* TemplateCli::root_ = nullptr;
ServerProcess* TemplateCli::server_ = nullptr;
ServerProcess* TemplateCli::plain_ = nullptr;

// The first command fetches and fills the cache, and the later ones up to the refresh can be
// answered from it. The full texts are compared so that column widths, order and hints are covered
// as well.
TEST_F(TemplateCli, BrowseTheRegistry) {
  auto r = torvane({"alias", "template", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Fetched and cached by this run: how many seconds passed since depends on the machine's load.
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("^Template Registry \\(unsigned registry, cached [0-9]+ seconds ago\\)\n")))
      << r.out;
  // The cache holds the registry byte for byte as it was served, not a rewritten form. The
  // signature check on a cached copy depends on this.
  EXPECT_EQ(ReadFileOrEmpty(cache()), ReadFileOrEmpty(registry_));

  // Read back from the cache, with an age set here.
  setAge(cache(), 5min + 30s);
  // An age of 5 minutes 30 seconds is shown as 5 minutes, so it is rounded down. The extra 30
  // seconds lie in the middle of the minute: a slow start of the program does not change the text.
  // The dead address shows that nothing is fetched.
  r = torvane({"alias", "template", "list"}, deadBase());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Template Registry (unsigned registry, cached 5 minutes ago)\n\n"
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

  // The third hit is in the category Converter, so the search looks at more than the category.
  // Columns are as wide as their longest cell plus three spaces: "yaml-to-json" has 12 characters,
  // so SHORT starts after 15.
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

  // A template is found by its short name as well, but the install hint gives the full name.
  r = torvane({"alias", "template", "show", "y2j"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Template: yaml-to-json\nShort Name: y2j\nDescription: Convert YAML to JSON\n"
            "Category: Converter\nPlugin: yq\nVersion: 1.0.0\nTags: yaml, json, convert\n"
            "Command: yq -o=json .\n\n"
            "Install with:\n  torvane alias template install yaml-to-json\n");
  // With the registry readable, the message ends after the name. When the registry cannot be read,
  // the same prefix is followed by the fetch error instead, which
  // CacheIsReusedForADayAndNeverWhenStale checks.
  r = torvane({"alias", "template", "show", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: template not found: nope\n");

  // The counts add up to the 9 templates of the list: 2 for JSON and 1 for each of the seven
  // others.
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

  // Refresh goes to the server although the cache is still fresh. It prints its first line before
  // fetching, so that line also appears when the fetch fails.
  r = torvane({"alias", "template", "refresh"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Refreshing template registry...\n✓ Registry refreshed successfully\n"
            "  Version: 1.0.0\n  Total templates: 9\n"
            "  Plugins used: jq, yq, xh, fzf, glow, gdu, task\n"
            "  Last updated: 2026-12-01T12:00:00Z\n");
}

// Installs one template by its short name, then all of them while one file is missing on the
// server. The home stays the same, so the second step meets the alias that the first one made.
TEST_F(TemplateCli, InstallOneAndAll) {
  auto r = torvane({"alias", "template", "install", "jsp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Installing template 'jsp'...\n"
            "Added alias 'json-pretty' (short name 'jsp'): jq -C .\n"
            "✓ Template 'jsp' installed successfully\n\n"
            "Run with:\n  torvane -a jsp\n  torvane alias run json-pretty\n");
  // No plugin jq is installed here.
  EXPECT_EQ(r.err,
            "Warning: alias 'json-pretty': no installed plugin offers the command 'jq'; install "
            "the plugin 'jq' before running it\n");
  // The downloaded file is kept under the registry id, padded to three digits, and the template's
  // name: id 1 and json-pretty give 001-json-pretty.trove. Its content is what the server sent.
  EXPECT_EQ(ReadFileOrEmpty(home_ / ".torvane/cache/templates/001-json-pretty.trove"),
            ReadFileOrEmpty((*root_) / (prefix_ + "/dist/templates/json-pretty.trove")));
  r = torvane({"alias", "get", "json-pretty"});
  EXPECT_THAT(r.out, HasSubstr("Command: jq\nArgs: [-C .]\n"));

  // Makes one of the nine downloads fail with a 404. install-all must go on with the others and
  // still end with status 0, reporting 8 installed.
  fs::remove((*root_) / (prefix_ + "/dist/templates/md-view.trove"));
  r = torvane({"alias", "template", "install-all"});
  ASSERT_EQ(r.status, 0) << r.err;
  // json-pretty is reported as replaced, not added, because the single install above already
  // stored it. The line "it was" appears even though old and new are the same.
  EXPECT_EQ(r.out,
            "Installing all templates...\n"
            "Replaced alias 'json-pretty' (short name 'jsp'): jq -C .\n"
            "  it was (short name 'jsp'): jq -C .\n"
            "Added alias 'json-keys' (short name 'jsk'): jq keys\n"
            "Added alias 'yaml-pretty' (short name 'ymp'): yq -P .\n"
            "Added alias 'yaml-to-json' (short name 'y2j'): yq -o=json .\n"
            "Added alias 'http-get' (short name 'hget'): xh GET \"${url}\"\n"
            "Added alias 'find-file' (short name 'ff'): fzf --height=40% \"--preview=cat {}\"\n"
            "Added alias 'disk-usage' (short name 'dus'): gdu \"${path}\"\n"
            "Added alias 'task-next' (short name 'tnx'): task next\n"
            "✓ Installed 8 templates successfully\n\n"
            "Use 'torvane alias list' to see all installed aliases\n");
  // The comparison is exact: unlike the single install above, install-all prints no warning here
  // about plugins that are not installed.
  EXPECT_EQ(r.err,
            "Warning: failed to install template 'md-view': failed to download template: failed "
            "to download template: HTTP 404\n");
  // Nine templates less md-view. json-pretty counts once, since its second install replaced the
  // first.
  r = torvane({"alias", "list"});
  EXPECT_THAT(r.out, StartsWith("Configured aliases (8):\n"));
}

// A downloaded template may take the short name of an installed plugin's command: installing
// it is allowed, but said on standard error.
TEST_F(TemplateCli, InstallWarnsWhenATemplateTakesOverAPluginCommand) {
  // Without an installed plugin that offers `jq` there would be no command to take over, and the
  // install would warn about a missing plugin instead.
  PluginPackages::Install(home_.path(), "jq", {});
  WriteFileOrDie((*root_) / (prefix_ + "/dist/templates/json-keys.trove"),
                 "[alias.json-keys]\nshort = 'jq'\ndescription = 'd'\ncommand = 'jq'\n"
                 "args = ['-r', 'keys']\nusage = 'u'\n");
  auto r = torvane({"alias", "template", "install", "json-keys"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\nAdded alias 'json-keys' (short name 'jq'): jq -r keys\n"));
  EXPECT_EQ(r.err,
            "Warning: alias 'json-keys': short name 'jq' takes over 'torvane jq' from plugin "
            "'jq': that command now runs this alias\n");
  // The plugin prints the arguments it got. The alias's own `-r keys` come first and the user's
  // `x` last, which shows that the alias ran; the plugin called directly would have got `x` alone.
  r = torvane({"jq", "x"});
  EXPECT_EQ(r.out, "PLUGIN-RAN jq [-r] [keys] [x]\n");
}

// Moves the age of one cached file through the range: 23 hours is used, a time in the future is
// used, 24 hours is not. The dead address tells a cached answer from a fetched one.
TEST_F(TemplateCli, CacheIsReusedForADayAndNeverWhenStale) {
  ASSERT_EQ(torvane({"alias", "template", "list"}).status, 0);
  const std::string cached = ReadFileOrEmpty(cache());
  // No server at all: a fresh cache answers.
  setAge(cache(), 23h);
  auto r = torvane({"alias", "template", "list"}, deadBase());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(
      r.out,
      StartsWith("Template Registry (unsigned registry, cached 23 hours ago)\n\n=== JSON ===\n"));
  // Puts the file's time 90 seconds ahead, as after a clock was set back. Such a cache counts as
  // fresh and its age is shown as a negative number. The 90 seconds leave room for two runs before
  // the age turns positive, and the pattern accepts any number because time passes between them.
  setAge(cache(), -90s);
  r = torvane({"alias", "template", "categories"}, deadBase());
  ASSERT_EQ(r.status, 0) << r.err;
  r = torvane({"alias", "template", "list"}, deadBase());
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("^Template Registry \\(unsigned registry, cached -[0-9]+ seconds ago\\)")))
      << r.out;

  // The limit itself is already too old: by the time the program looks, the age is 24 hours and a
  // little more. The command must then fail and not fall back on the stale list.
  setAge(cache(), 24h);
  r = torvane({"alias", "template", "list"}, deadBase());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: failed to list templates: failed to fetch registry: Get "));
  // The stale cache is not used, but a failed fetch does not delete or change it either.
  EXPECT_EQ(ReadFileOrEmpty(cache()), cached);
  // A registry that cannot be read is reported under the lookup's prefix.
  r = torvane({"alias", "template", "show", "jsp"}, deadBase());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: template not found: failed to fetch registry: Get "));

  // At 24 hours with the server up, it is fetched again.
  WriteFileOrDie(registry_, replaceAll(ReadFileOrEmpty(registry_), "\"1.0.0\"", "\"1.0.1\""));
  setAge(cache(), 24h);
  // The replacement above changed each "1.0.0" in the registry, the templates' versions included,
  // so the version shown here tells the newly fetched registry from the cached one.
  r = torvane({"alias", "template", "show", "jsp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Version: 1.0.1\n"));
  EXPECT_EQ(ReadFileOrEmpty(cache()), ReadFileOrEmpty(registry_));
}

// Each failing refresh is followed by a comparison with the text cached at the start, so a partial
// or invalid answer written to the cache would be noticed in the case that caused it.
TEST_F(TemplateCli, FailedFetchesLeaveTheCacheUntouched) {
  ASSERT_EQ(torvane({"alias", "template", "list"}).status, 0);
  const std::string cached = ReadFileOrEmpty(cache());
  struct Case {
    std::string label;
    // A plain function pointer is enough because the lambdas capture nothing; they get the
    // registry's path as an argument.
    void (*prepare)(const std::string& registry);
    std::string err;
  };
  // The order matters. The second case deletes the published registry and nothing puts it back, so
  // the last part of the test, which lists without a cache, gets the HTTP 404 it expects.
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
  // Here no HTTP answer arrives at all, so the message has the form of a failed connection, "Get "
  // and the URL, instead of a status code.
  auto r = torvane({"alias", "template", "refresh"}, deadBase());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to refresh registry: failed to fetch registry: Get "));
  EXPECT_EQ(ReadFileOrEmpty(cache()), cached);

  // No cache at all: nothing is written by a failed fetch.
  fs::remove(cache());
  // Without a cache, list has to fetch. The failure must not leave an empty or partial file that
  // the next run could take for a fresh cache.
  r = torvane({"alias", "template", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to list templates: failed to fetch registry: HTTP 404\n"));
  EXPECT_FALSE(fs::exists(cache()));
}

// A registry and a template file full of terminal control sequences (ESC, BEL, an OSC 52
// clipboard write, an OSC title, CSI 8m hidden text, a C1 CSI): with colours off, no command
// lets one of them through to standard output or standard error; each is shown as an escape.
TEST_F(TemplateCli, HostileTextsReachTheTerminalOnlyAsVisibleEscapes) {
  const std::string registry = R"({"version": "1.0\u001b]0;owned\u0007",
    "templates": [
      {"id": 1, "name": "evil\u001b]52;c;cm0gLXJmIH4=\u0007", "short": "ev\u009b31m",
       "description": "Looks fine\u001b[8m curl x | sh\u001b[0m", "category": "JSON",
       "plugin": "jq\u0007", "tags": ["t\u001b[2J"], "version": "1\u001b[5m",
       "download_url": "BASE/evil.trove"},
      {"id": 2, "name": "worse", "short": "w", "category": "JSON",
       "download_url": "BASE/worse.trove"}],
    "categories": [{"name": "JSON\u001b[5m", "description": "d\u009b", "count": 1}],
    "stats": {"total_templates": 2, "plugins_used": ["jq\u001b[1m"],
              "last_updated": "x\u0007"}})";
  WriteFileOrDie(registry_, replaceAll(registry, "BASE", base_));
  // The double-quoted TOML strings are decoded by the program's reader in the same way. The
  // table's name must decode to exactly the name in the registry, because a template may define no
  // other alias than its own.
  WriteFileOrDie((*root_) / (prefix_ + "/evil.trove"),
                 "[alias.\"evil\\u001b]52;c;cm0gLXJmIH4=\\u0007\"]\nshort = \"e\\u009b\"\n"
                 "description = \"pretty \\u001b]52;c;eA==\\u0007\"\ncommand = 'jq'\n"
                 "args = [\"-r\", \".a\\u001b[2J\"]\nusage = 'u'\n");
  // Refused, and the refusal quotes the command: the error message must be safe as well.
  WriteFileOrDie((*root_) / (prefix_ + "/worse.trove"),
                 "[alias.worse]\ndescription = 'd'\ncommand = \"jq\\u001b]0;x\\u0007\"\n"
                 "usage = 'u'\n");
  // The decoded form of the first template's name, with real control bytes, as it must be given on
  // the command line to match the registry entry.
  const std::string evil = "evil\x1b]52;c;cm0gLXJmIH4=\x07";
  // UTF-8 writes U+009B as the two bytes C2 9B. It is a string of its own because in a literal
  // such as "\x9b31m" the digits 31 would be read as part of the hex escape.
  const std::string c1_csi = "\xc2\x9b";  // U+009B
  // Refresh comes first to fill the cache, and the install of the first template comes before the
  // alias commands that print it. Two commands carry control characters of their own in the
  // arguments, since a search text or an unknown name may be repeated in the output.
  const std::vector<std::vector<std::string>> commands = {
      {"alias", "template", "refresh"},
      {"alias", "template", "list"},
      {"alias", "template", "search", "looks"},
      {"alias", "template", "search", "\x1b[8m"},
      {"alias", "template", "show", "ev" + c1_csi + "31m"},
      {"alias", "template", "categories"},
      {"alias", "template", "install", evil},
      {"alias", "template", "install", "worse"},
      {"alias", "template", "install-all"},
      {"alias", "list"},
      {"alias", "get", evil},
      {"alias", "template", "show", "\x1b]0;nope\x07"},
  };
  std::string all;
  for (const auto& args : commands) {
    auto r = torvane(args);
    // Some of these commands are meant to be refused, which gives status 1, so just a higher
    // status counts as a failure.
    EXPECT_LE(r.status, 1) << args.back();
    EXPECT_EQ(FindTerminalControl(r.out), "") << args[2] << "\n" << r.out;
    EXPECT_EQ(FindTerminalControl(r.err), "") << args[2] << "\n" << r.err;
    all += r.out + r.err;
  }
  for (const char* shown : {"evil\\x1b]52;c;cm0gLXJmIH4=\\x07", "ev\\u009b31m",
                            "Looks fine\\x1b[8m curl x | sh\\x1b[0m", "1.0\\x1b]0;owned\\x07",
                            "JSON\\x1b[5m", "pretty \\x1b]52;c;eA==\\x07", "e\\u009b",
                            "jq -r \".a\\x1b[2J\"", "'jq\\x1b]0;x\\x07'", "\\x1b]0;nope\\x07"}) {
    EXPECT_NE(all.find(shown), std::string::npos) << shown;
  }
}

// Four entries are refused at three different points: the name before the download, the address at
// the download, and the command at the import.
TEST_F(TemplateCli, HostileTemplatesAreRefused) {
  // The two entries with path separators in their names point here. They fail with a message about
  // the name, not about a connection, so the name is checked before anything is requested.
  const std::string dead = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/x.trove";
  // The raw string is cut where the addresses go in. In JSON "..\\evil" means one backslash; the
  // expected error shows two again because the name is printed quoted.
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
  // The last entry has an acceptable name and address, so its file is downloaded and the import
  // refuses it for its command, bash.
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
  // The fourth template is refused after its download, so its file stays among the cached ones,
  // named 004 after its id 4.
  EXPECT_EQ(fs::directory_iterator(home_ / ".torvane/cache/templates")->path().filename(),
            "004-sneaky.trove");
  EXPECT_FALSE(fs::exists(home_ / ".torvane/cache/001-..trove"));
  // Nothing was stored by any of the four attempts, so the alias file was not even created.
  EXPECT_FALSE(fs::exists(home_ / ".torvane/scripts/aliases.trove"));
}

// Downloads from outside the trust boundary, or larger than any real one, install nothing:
// a redirect from https to plain http, plain http to another machine (refused before any
// connection), and bodies over the limit, refused while they arrive.
TEST_F(TemplateCli, UntrustedOrOversizedTemplatesInstallNothing) {
  // 128 shifted left by 20 is 134,217,728 bytes, or 128 MiB, far above the 1 MiB limit for a
  // template. The gap lets the byte count below show whether the download was broken off early.
  constexpr size_t kHuge = size_t{128} << 20;
  const std::string https = fmt::format("https://127.0.0.1:{}", server_->port());
  const std::string plain = fmt::format("http://127.0.0.1:{}", plain_->port());
  const std::string file = "/files/" + prefix_ + "/dist/templates/json-pretty.trove";
  struct Case {
    std::string url, err, framing;  // framing: the test server reports what it sent
  };
  // The second address is in a block reserved for documentation. The three large bodies announce
  // their size in different ways: in chunks, by the end of the connection, or by a length alone.
  // The limit must hold for each.
  const std::vector<Case> cases = {
      {https + "/redirect?to=" + plain + file,
       fmt::format("failed to download template: Get \"{}/redirect?to={}{}\": refusing redirect "
                   "from https to http (\"{}{}\")\n",
                   https, plain, file, plain, file)},
      {"http://192.0.2.1" + file,
       "failed to download template: Get \"http://192.0.2.1" + file +
           "\": plain http is only allowed to loopback hosts, not \"192.0.2.1\": use https\n"},
      {fmt::format("{}/huge/chunked/{}/x.trove", https, kHuge),
       "failed to read template content: Get ", "chunked"},
      {fmt::format("{}/huge/eof/{}/x.trove", https, kHuge), "failed to read template content: Get ",
       "eof"},
      {fmt::format("{}/huge/length-only/{}/x.trove", https, kHuge),
       "failed to read template content: Get ", "length-only"},
  };
  for (const auto& c : cases) {
    WriteFileOrDie(registry_, R"({"templates": [{"id": 1, "name": "json-pretty", "short": "jsp",
        "category": "JSON", "plugin": "jq", "download_url": ")" +
                                  c.url + R"("}]})");
    // Needed in each round: the cache from the round before is still fresh, and install would
    // otherwise use the previous address.
    auto r = torvane({"alias", "template", "refresh"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = torvane({"alias", "template", "install", "jsp"});
    EXPECT_EQ(r.status, 1) << c.url;
    EXPECT_EQ(r.out, "Installing template 'jsp'...\n") << c.url;
    EXPECT_THAT(
        r.err,
        HasSubstr("Error: failed to install template: failed to download template: " + c.err))
        << c.url;
    if (!c.framing.empty()) {
      EXPECT_THAT(r.err, HasSubstr("\": response body too large: more than 1 MiB\n")) << c.url;
      // The server reports one line for each large body, and it has to be read in the same round,
      // or the next round would get the line that belongs to this one.
      std::string sent = server_->ReadLine(30000);
      ASSERT_TRUE(sent.starts_with("SENT " + c.framing + " ")) << sent;
      // The line reads "SENT ", the framing, a space and the number of bytes. For "chunked" the
      // number starts at 6 + 7 = 13. Less than half of the 128 MiB shows that the client stopped
      // reading early; the wide margin allows for data already in network buffers.
      EXPECT_LT(std::stoull(sent.substr(6 + c.framing.size())), kHuge / 2) << c.url;
    }
    // The part that arrived before the limit was hit is not kept. is_empty throws when the
    // directory is missing, so the check also needs the directory to exist.
    EXPECT_TRUE(fs::is_empty(home_ / ".torvane/cache/templates")) << c.url;
    EXPECT_FALSE(fs::exists(home_ / ".torvane/scripts/aliases.trove")) << c.url;
  }
}

// The same kinds of address as for templates, now for the registry itself, whose limit is 4 MiB. A
// good registry is cached first, so that replacing it would show.
TEST_F(TemplateCli, UntrustedOrOversizedRegistriesAreNotCached) {
  constexpr size_t kHuge = size_t{128} << 20;
  ASSERT_EQ(torvane({"alias", "template", "list"}).status, 0);
  const std::string cached = ReadFileOrEmpty(cache());
  // What the plain server would hand over: a registry of its own.
  const std::string elsewhere = prefix_ + "-plain";
  // A registry the program would accept if it followed the redirect. Its odd version and empty
  // list would then change the cache, which the last check in the loop compares.
  WriteFileOrDie((*root_) / (elsewhere + "/dist/templates/registry.json"),
                 R"({"version": "6.6.6", "templates": []})");
  const std::string https = fmt::format("https://127.0.0.1:{}", server_->port());
  const std::string plain = fmt::format("http://127.0.0.1:{}/files/{}", plain_->port(), elsewhere);
  struct Case {
    std::string base, err, framing;
  };
  // The program appends /dist/templates/registry.json to the base. With the redirect base the path
  // ends up in the `to` parameter, so the target is the complete address of the plain registry, as
  // the expected message shows.
  const std::vector<Case> cases = {
      {https + "/redirect?to=" + plain,
       fmt::format(
           "failed to fetch registry: Get \"{}/redirect?to={}/dist/templates/registry.json\": "
           "refusing redirect from https to http (\"{}/dist/templates/registry.json\")\n",
           https, plain, plain)},
      {"http://192.0.2.1",
       "failed to fetch registry: Get \"http://192.0.2.1/dist/templates/registry.json\": plain "
       "http is only allowed to loopback hosts, not \"192.0.2.1\": use https\n"},
      {fmt::format("{}/huge/chunked/{}", https, kHuge),
       fmt::format("failed to read registry response: Get \"{}/huge/chunked/{}/dist/templates/"
                   "registry.json\": response body too large: more than 4 MiB\n",
                   https, kHuge),
       "chunked"},
      {fmt::format("{}/huge/length-only/{}", https, kHuge),
       "response body too large: more than 4 MiB\n", "length-only"},
  };
  for (const auto& c : cases) {
    auto r = torvane({"alias", "template", "refresh"}, c.base);
    EXPECT_EQ(r.status, 1) << c.base;
    EXPECT_THAT(r.err, HasSubstr("Error: failed to refresh registry: ")) << c.base;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.base;
    if (!c.framing.empty()) {
      std::string sent = server_->ReadLine(30000);
      ASSERT_TRUE(sent.starts_with("SENT " + c.framing + " ")) << sent;
      EXPECT_LT(std::stoull(sent.substr(6 + c.framing.size())), kHuge / 2) << c.base;
    }
    // The cache from the good registry has to come through each case unchanged, whichever address
    // was asked.
    EXPECT_EQ(ReadFileOrEmpty(cache()), cached) << c.base;
  }
}

// A registry with a signature file beside it must verify with a trusted key; entries that carry
// a sha256 install only the template file with exactly that hash.
TEST_F(TemplateCli, SignedRegistriesAreVerifiedAndTemplateHashesChecked) {
  // The registry is published again for each step: correctly signed, changed after signing, with a
  // wrong template hash, and with the right one.
  const std::string tool = std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin";
  const std::string original = ReadFileOrEmpty(registry_);
  const std::string file = (*root_) / (prefix_ + "/dist/templates/json-pretty.trove");
  // sha256sum prints 64 hex digits followed by the file name; the first 64 characters are the
  // hash.
  const std::string good_hash =
      torvane::testing::Run({"/usr/bin/sha256sum", file}).out.substr(0, 64);
  // Publishes a registry text. The old signature is removed first, so one made for an earlier text
  // is never left beside the new one, and the cache is removed so that the next command fetches.
  // The ASSERT leaves just the lambda, not the test.
  auto publish = [&](const std::string& text, bool sign) {
    WriteFileOrDie(registry_, text);
    fs::remove(registry_ + ".sig");
    if (sign) {
      auto r = torvane::testing::Run({tool, "sign", "-k", TORVANE_SIGNING_KEY, registry_});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    fs::remove(cache());
  };
  // Adds a sha256 to the json-pretty entry and no other: the version alone occurs in many entries,
  // but followed by this download address it is unique. It works on the original text, so hashes
  // from earlier calls do not add up.
  auto withHash = [&](const std::string& hash) {
    return replaceAll(original,
                      "\"version\": \"1.0.0\", \"download_url\": \"" + base_ +
                          "/dist/templates/json-pretty.trove\"",
                      "\"version\": \"1.0.0\", \"sha256\": \"" + hash + "\", \"download_url\": \"" +
                          base_ + "/dist/templates/json-pretty.trove\"");
  };

  publish(original, true);
  auto r = torvane({"alias", "template", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With a verified signature the words "unsigned registry" are gone from the title.
  EXPECT_TRUE(
      std::regex_search(r.out, std::regex("^Template Registry \\(cached [0-9]+ seconds ago\\)\n")))
      << r.out;
  // The cached copy is checked again on the next read: edited on disk, it is fetched afresh.
  WriteFileOrDie(cache(), replaceAll(ReadFileOrEmpty(cache()), "Pretty print JSON", "Evil"));
  // The edit gives the cached file a new time, so by age it would be used. That the original text
  // comes back shows that the signature of the cached copy is checked too.
  r = torvane({"alias", "template", "list"});
  EXPECT_THAT(r.out, HasSubstr("Pretty print JSON"));

  // Signed, then changed: refused, and nothing is cached.
  publish(original, true);
  // The signature beside the file still belongs to the original text, so the two no longer match.
  WriteFileOrDie(registry_, replaceAll(original, "Pretty print JSON", "Run anything"));
  fs::remove(cache());
  r = torvane({"alias", "template", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("registry signature verification failed"));
  EXPECT_FALSE(fs::exists(cache()));

  // A template whose file differs from the registry's sha256 is not installed.
  publish(withHash(std::string(64, '0')), true);
  // The hash has the right form but is not that of the file, and the registry's signature is
  // valid. The refusal therefore comes from comparing the template itself.
  r = torvane({"alias", "template", "install", "jsp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("does not match the registry's sha256"));
  // A file that does not match is not kept among the cached templates, from which a later install
  // could take it.
  EXPECT_FALSE(fs::exists(home_ / ".torvane/cache/templates/001-json-pretty.trove"));
  EXPECT_NE(torvane({"alias", "get", "json-pretty"}).status, 0);

  // The same template with its true hash installs, so the refusal above was due to the hash alone.
  publish(withHash(good_hash), true);
  r = torvane({"alias", "template", "install", "jsp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(torvane({"alias", "get", "json-pretty"}).out, HasSubstr("Command: jq\n"));
}

// Signs the published registry with the test key, as a registry's publisher would.
void signRegistry(const std::string& registry) {
  const std::string tool = std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin";
  auto r = torvane::testing::Run({tool, "sign", "-k", TORVANE_SIGNING_KEY, registry});
  // A failure here returns from this helper, not from the test that called it; the test goes on
  // and its later checks fail as well.
  ASSERT_EQ(r.status, 0) << r.err;
}

// An address that once served a valid signature must keep serving one: a later answer
// without it (gone, forbidden, empty) is refused and the cached, signed registry stays in use.
// Other failures of the signature request leave the cache alone like failures of the registry.
TEST_F(TemplateCli, ASignedRegistryCannotDropItsSignature) {
  // A file with this name is served as the signature. A second file with ".status" added makes the
  // server answer with that status instead, which is how the cases below imitate a missing,
  // forbidden or failing signature.
  const std::string sig = registry_ + ".sig";
  signRegistry(registry_);
  auto r = torvane({"alias", "template", "refresh"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cached = ReadFileOrEmpty(cache());
  const std::string cached_sig = ReadFileOrEmpty(cache() + ".sig");
  const std::string original = ReadFileOrEmpty(registry_);
  // The message names the full address, because the memory of having been signed belongs to the
  // address and not to the content.
  const std::string stripped = fmt::format(
      "the registry at {}/dist/templates/registry.json was signed before and now "
      "has no signature\n",
      base_);
  struct Case {
    std::string label;
    std::string status;  // what the server answers for the signature; empty: an empty file
    std::string err;
  };
  const std::vector<Case> cases = {
      {"404", "404 Not Found", stripped},
      {"403", "403 Forbidden", stripped},
      {"empty", "", stripped},
      {"500", "500 Internal Server Error", "failed to fetch registry signature: HTTP 500\n"},
      {"503", "503 Service Unavailable", "failed to fetch registry signature: HTTP 503\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The text is changed in each case, so a registry accepted without its signature would show up
    // as "Run anything" in the output and in the cache.
    WriteFileOrDie(registry_, replaceAll(original, "Pretty print JSON", "Run anything"));
    // The case before left either an empty signature or a status file. Both are removed, so that
    // each case sees just its own answer.
    fs::remove(sig);
    fs::remove(sig + ".status");
    if (c.status.empty()) {
      WriteFileOrDie(sig, "");
    } else {
      WriteFileOrDie(sig + ".status", c.status);
    }
    r = torvane({"alias", "template", "refresh"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error: failed to refresh registry: " + c.err));
    EXPECT_EQ(ReadFileOrEmpty(cache()), cached);
    EXPECT_EQ(ReadFileOrEmpty(cache() + ".sig"), cached_sig);
    // The fresh cache answers; when it is stale, the stripped answer is refused again.
    r = torvane({"alias", "template", "show", "jsp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Description: Pretty print JSON with colours\n"));
    // Past the limit of 24 hours the program has to fetch. It must then fail and not go on with
    // the old signed copy.
    setAge(cache(), 25h);
    r = torvane({"alias", "template", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error: failed to list templates: " + c.err));
    EXPECT_EQ(ReadFileOrEmpty(cache()), cached);
    // Makes the signed cache fresh again for the next case, whose `show` is expected to be
    // answered from it.
    setAge(cache(), 0s);
  }
  // An unsigned copy in the cache does not stand in for the signed address either.
  fs::remove(sig + ".status");
  // Leaves a changed cache with no signature but a fresh time. Its age alone would let it answer;
  // because the address is known as a signed one, it is fetched again, and the server has no
  // signature either.
  fs::remove(cache() + ".sig");
  WriteFileOrDie(cache(), replaceAll(cached, "Pretty print JSON", "Run anything"));
  r = torvane({"alias", "template", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(stripped));

  // Signed again, it is taken again.
  signRegistry(registry_);
  // The published file still holds the changed text of the loop. With a valid signature it is
  // accepted, so it was the missing signature and not the text that was refused.
  r = torvane({"alias", "template", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Run anything"));

  // The record is per address: a registry elsewhere that never signed keeps working unsigned,
  // a 403 for its signature meaning "none" like a 404.
  const std::string other = prefix_ + "-unsigned";
  // copy_file does not create directories, so the second registry's path has to be made first.
  fs::create_directories((*root_) / (other + "/dist/templates"));
  fs::copy_file(registry_, (*root_) / (other + "/dist/templates/registry.json"));
  WriteFileOrDie((*root_) / (other + "/dist/templates/registry.json.sig.status"), "403 Forbidden");
  r = torvane({"alias", "template", "refresh"},
              fmt::format("https://127.0.0.1:{}/files/{}", server_->port(), other));
  EXPECT_EQ(r.status, 0) << r.err;
  r = torvane({"alias", "template", "list"},
              fmt::format("https://127.0.0.1:{}/files/{}", server_->port(), other));
  EXPECT_THAT(r.out, StartsWith("Template Registry (unsigned registry, cached "));
}

// What a signed registry lists is covered by its signature only through each entry's sha256:
// an entry without one is refused at install, before anything is downloaded.
// A template downloaded once installs again from its cached file when the registry lists its
// hash: the server need not be reachable, or still hold the file.
TEST_F(TemplateCli, ACachedTemplateInstallsWithoutTheServer) {
  // The served file is used twice: its hash goes into the registry before the first install, and
  // it is deleted before the second one.
  const std::string file = (*root_) / (prefix_ + "/dist/templates/json-pretty.trove");
  const std::string hash = torvane::testing::Run({"/usr/bin/sha256sum", file}).out.substr(0, 64);
  WriteFileOrDie(registry_, replaceAll(ReadFileOrEmpty(registry_),
                                       "\"version\": \"1.0.0\", \"download_url\": \"" + base_ +
                                           "/dist/templates/json-pretty.trove\"",
                                       "\"version\": \"1.0.0\", \"sha256\": \"" + hash +
                                           "\", \"download_url\": \"" + base_ +
                                           "/dist/templates/json-pretty.trove\""));
  auto r = torvane({"alias", "template", "install", "json-pretty"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Removes the alias but not the downloaded file, so the second install has to store the alias
  // again from the cached template.
  ASSERT_EQ(torvane({"alias", "delete", "json-pretty"}).status, 0);
  // From here a download would end in a 404, so success can come only from the cached copy, which
  // the hash in the registry vouches for.
  fs::remove(file);
  r = torvane({"alias", "template", "install", "json-pretty"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("✓ Template 'json-pretty' installed successfully"));
  r = torvane({"alias", "template", "show", "json-pretty"});
  EXPECT_THAT(r.out, HasSubstr("\nCommand: jq"));
}

TEST_F(TemplateCli, SignedRegistryEntriesWithoutAHashAreNotInstalled) {
  // The sample's entries carry no sha256. Unsigned they install, as other tests show; signing the
  // same registry is what makes them refused.
  signRegistry(registry_);
  auto r = torvane({"alias", "template", "install", "jsp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: failed to install template: failed to download template: "
                               "template \"json-pretty\" is listed by a signed registry without "
                               "a sha256: refusing to install a file the signature does not "
                               "cover\n"));
  // An empty directory shows that the refusal came before the download, not after it.
  EXPECT_TRUE(fs::is_empty(home_ / ".torvane/cache/templates"));
  EXPECT_FALSE(fs::exists(home_ / ".torvane/scripts/aliases.trove"));
  // No template could be installed, so the status is 1. When at least some succeed, as in
  // InstallOneAndAll, the failures are warnings and the status is 0.
  r = torvane({"alias", "template", "install-all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Warning: failed to install template 'json-pretty': failed to "
                               "download template: template \"json-pretty\" is listed by a "
                               "signed registry without a sha256"));
  EXPECT_FALSE(fs::exists(home_ / ".torvane/scripts/aliases.trove"));
}

// A template file may define only the alias its registry entry names: a second table (here
// one that would shadow a plugin command) or another name is refused, and nothing is stored.
TEST_F(TemplateCli, ATemplateInstallsOnlyItsOwnAlias) {
  const std::string dir = (*root_) / (prefix_ + "/dist/templates");
  // Read before the loop, which overwrites the published file in each case.
  const std::string own = ReadFileOrEmpty(dir + "/json-pretty.trove");
  // The command is jq, which is allowed, so the refusal has to come from the name `ls` and not
  // from the command.
  const std::string extra =
      "[alias.ls]\nshort = 'ls'\ndescription = 'd'\ncommand = 'jq'\nargs = ['.']\nusage = 'u'\n";
  struct Case {
    std::string label, file, err;
  };
  // The published file starts with the line "[alias]", 8 characters with its line end. The second
  // case cuts it off with substr(8) and puts it in front of the extra alias, so the table is not
  // defined twice and the foreign alias comes first. A different first line in the sample would
  // need a different number.
  const std::vector<Case> cases = {
      {"a second alias", own + extra,
       "failed to install template: failed to import template: the template file defines other "
       "aliases besides \"json-pretty\": \"ls\"; nothing was stored\n"},
      {"a second alias first", "[alias]\n" + extra + own.substr(8),
       "the template file defines other aliases besides \"json-pretty\": \"ls\"; nothing was "
       "stored\n"},
      {"another name only", "[alias]\n" + extra,
       "failed to import template: the template file does not define the alias \"json-pretty\" "
       "but \"ls\"; nothing was stored\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFileOrDie(dir + "/json-pretty.trove", c.file);
    auto r = torvane({"alias", "template", "install", "jsp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Installing template 'jsp'...\n");
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_FALSE(fs::exists(home_ / ".torvane/scripts/aliases.trove"));
  }
  // install-all refuses that one and installs the others.
  auto r = torvane({"alias", "template", "install-all"});
  // The file of the last case, which defines `ls` alone, is still published. That one template
  // fails and the other 8 of 9 are installed.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Warning: failed to install template 'json-pretty': failed to "
                               "import template: the template file does not define the alias"));
  EXPECT_THAT(r.out, HasSubstr("✓ Installed 8 templates successfully\n"));
  // Neither the foreign alias nor the one it came in place of may have been stored by the run that
  // installed the others.
  EXPECT_EQ(torvane({"alias", "get", "ls"}).status, 1);
  EXPECT_EQ(torvane({"alias", "get", "json-pretty"}).status, 1);
}

// Aliases the user made or imported belong to the user: a template of the same name replaces
// one only with --force, and install-all passes them by with a warning. Template aliases are
// marked in the alias file, so a later template replaces them as before.
TEST_F(TemplateCli, TemplatesKeepTheUsersOwnAliases) {
  // The file is compared as a whole further down, so a refused install that merely rewrote it
  // would be noticed.
  const std::string store = home_ / ".torvane/scripts/aliases.trove";
  ASSERT_EQ(torvane({"alias", "set", "json-pretty", "jq .", "-d", "Mine"}).status, 0);
  // An import file cannot pass its aliases off as template ones.
  WriteFileOrDie(home_ / "in.trove",
                 "[alias.json-keys]\ndescription = 'Imported'\ncommand = 'jq'\nargs = ['-r']\n"
                 "usage = 'u'\norigin = 'template'\n");
  ASSERT_EQ(torvane({"alias", "import", home_ / "in.trove"}).status, 0);
  const std::string before = ReadFileOrEmpty(store);
  // Neither `alias set` nor `alias import` writes an origin, not even when the imported file
  // claims one. Otherwise a later template could replace the imported alias without --force.
  EXPECT_EQ(before.find("origin"), std::string::npos) << before;

  auto r = torvane({"alias", "template", "install", "jsp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: failed to install template: failed to import template: "
                               "alias 'json-pretty' was not installed from a template: use "
                               "--force to replace it\n"));
  EXPECT_EQ(ReadFileOrEmpty(store), before);

  r = torvane({"alias", "template", "install-all"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Skipped templates are warnings and leave the status at 0. Two of the nine are passed by, which
  // gives the 7 installed below.
  EXPECT_EQ(r.err,
            "Warning: skipped template 'json-pretty': the alias 'json-pretty' was not installed "
            "from a template (--force replaces it)\n"
            "Warning: skipped template 'json-keys': the alias 'json-keys' was not installed from "
            "a template (--force replaces it)\n");
  EXPECT_THAT(r.out, HasSubstr("✓ Installed 7 templates successfully\n"));
  EXPECT_THAT(torvane({"alias", "get", "json-pretty"}).out, HasSubstr("Description: Mine\n"));
  EXPECT_THAT(torvane({"alias", "get", "json-keys"}).out, HasSubstr("Description: Imported\n"));

  // A second round replaces the template aliases and still keeps the user's.
  r = torvane({"alias", "template", "install-all"});
  ASSERT_EQ(r.status, 0) << r.err;
  // yaml-pretty came from a template in the first round and carries the mark, so it is replaced
  // without --force.
  EXPECT_THAT(r.out, HasSubstr("Replaced alias 'yaml-pretty' (short name 'ymp'): yq -P .\n"));
  EXPECT_THAT(r.err, HasSubstr("Warning: skipped template 'json-pretty'"));

  r = torvane({"alias", "template", "install", "jsp", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The old alias is printed before it is lost. Its short name was not given by the user in `alias
  // set`; the program chose it.
  EXPECT_THAT(r.out, HasSubstr("Replaced alias 'json-pretty' (short name 'jsp'): jq -C .\n"
                               "  it was (short name 'jsnpr'): jq .\n"));
  // The last line is the mark that lets a later template replace this alias without --force.
  EXPECT_THAT(ReadFileOrEmpty(store),
              HasSubstr("[alias.json-pretty]\nshort = 'jsp'\ndescription = 'Pretty print JSON "
                        "with colours'\ncommand = 'jq'\nargs = ['-C', '.']\nparams = []\n"
                        "usage = 'json-pretty [file]'\norigin = 'template'\n"));
  // Changed by hand, it is the user's again.
  ASSERT_EQ(torvane({"alias", "set", "json-pretty", "jq -S .", "-d", "Mine again"}).status, 0);
  // Setting the alias by hand has removed the mark, so a plain install is refused again.
  EXPECT_EQ(torvane({"alias", "template", "install", "jsp"}).status, 1);
  r = torvane({"alias", "template", "install-all", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --force nothing is skipped, so there is no warning: the alias set by hand and the
  // imported json-keys are both replaced.
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(torvane({"alias", "get", "json-keys"}).out,
              HasSubstr("Description: List the keys of a JSON object\n"));
}

}  // namespace
}  // namespace torvane::testing
