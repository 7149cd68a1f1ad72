// End to end: installing plugins from an https address and from a signed index served by a
// local HTTPS server, and every way a download is refused with nothing placed.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "net/test_server.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Builds real packages and indexes with the packaging tool, publishes them in a directory a local
// HTTPS server reads, runs the built torvane against that address and checks its output and the
// files in a throwaway home. The server and its directories are shared by the suite, so tests stay
// apart through a numbered prefix, while home and work directories are new for each test. A test
// packs first, then publishes, then runs torvane. Refusal tests start from a good index, change
// one link and sign again where needed, so that the expected check is the one that fails.
const std::string kTool = std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin";
const std::string kKey = TORVANE_SIGNING_KEY;

class PluginIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TempDir();
    root_ = new TempDir();
    // The fixture takes over the raw pointer here and deletes it in TearDownTestSuite. It may be
    // null if the server did not start, which SetUp checks before each test uses the port.
    server_ = StartHttpsFileServer(certs_->path(), root_->path()).release();
  }
  static void TearDownTestSuite() {
    // The server goes first, because it serves files out of the two directories deleted after it.
    // Deleting a null server is harmless.
    delete server_;
    delete root_;
    delete certs_;
  }

  // Each test publishes under its own prefix.
  void SetUp() override {
    // When the framework calls SetUp, a failure here skips the test body. When a test calls SetUp
    // itself, the failure only returns from SetUp and the test goes on.
    ASSERT_NE(server_, nullptr);
    // The counter outlives the fixture object, so a second SetUp inside one test moves from, say,
    // t5 to t6. That gives the test a new, empty index address while home_ and everything torvane
    // remembers there stay as they were.
    static int n = 0;
    prefix_ = fmt::format("t{}", ++n);
    // The /files/ part of the address maps to root_, so a file at published("x") is fetched as
    // base_ + "/x". Both sides use prefix_ and must change together.
    base_ = fmt::format("https://127.0.0.1:{}/files/{}", server_->port(), prefix_);
    fs::create_directories((*root_) / prefix_);
  }

  std::string published(const std::string& file) const { return (*root_) / (prefix_ + "/" + file); }

  // A package of a script that prints "<name> <version>", signed with `key`, in the work dir.
  std::string pack(const std::string& name, const std::string& version,
                   const std::string& key = kKey) {
    std::string script = work_ / (name + "-" + version + ".sh");
    WriteFileOrDie(script, "#!/bin/sh\necho " + name + " " + version + "\n");
    // The file name holds only the name and version, not the key. Packing the same name and
    // version again therefore overwrites the earlier package, even when it is signed by another
    // key.
    std::string out = work_ / (name + "-" + version + "-built.tplugin");
    auto r = torvane::testing::Run({kTool, "pack", "-k", key, "-o", out, "--name", name,
                                    "--version", version, "--author", "Tests", "--description",
                                    "Prints its version", "--command", name + ":prints",
                                    "--platform", "linux-amd64=" + script});
    // A fatal ASSERT needs a function that returns void, so this one records the failure and still
    // returns the path.
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }

  // Publishes an index of `packages` (signed with `key`) at the test's base address.
  void publishIndex(const std::vector<std::string>& packages, const std::string& key = kKey,
                    bool drop_cache = true) {
    // The tool writes index.json and its index.json.sig into the published directory, along with
    // the packages as name-version.tplugin. Tests that alter an index or a package afterwards rely
    // on these names.
    std::vector<std::string> argv = {kTool,        "index", "-k", key,
                                     "--base-url", base_,   "-o", (*root_) / prefix_};
    argv.insert(argv.end(), packages.begin(), packages.end());
    auto r = torvane::testing::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    // A fresh index is read at once, not after the cache's day.
    if (drop_cache) fs::remove(home_ / ".torvane/cache/plugin_index.json");
  }

  RunResult torvane(const std::vector<std::string>& args) {
    RunOptions o;
    // The server's certificate comes from a CA made for this suite. Without this variable torvane
    // would have no reason to trust it, and each download would fail at the TLS handshake.
    o.env["SSL_CERT_FILE"] = (*certs_) / "ca.pem";
    // The address is read from base_ at each call, so a test can point the next run at another
    // index by changing base_ alone.
    o.env["TORVANE_PLUGIN_INDEX_URL"] = base_;
    return RunTorvane(home_.path(), args, o);
  }
  std::string installed(const std::string& name) const {
    // A missing file reads as an empty string, so comparing with "" checks that the plugin is not
    // installed.
    return ReadFileOrEmpty(home_ / (".torvane/plugins/" + name + ".tplugin"));
  }
  // Lists every name in the directory, not just packages, so a leftover partial download would
  // show up too. Directory order is unspecified, so the callers compare with at most one name.
  std::vector<std::string> pluginFiles() const {
    std::vector<std::string> names;
    if (!fs::exists(home_ / ".torvane/plugins")) return names;
    for (const auto& e : fs::directory_iterator(home_ / ".torvane/plugins")) {
      names.push_back(e.path().filename());
    }
    return names;
  }

  static TempDir* certs_;
  static TempDir* root_;
  static ServerProcess* server_;
  std::string prefix_, base_;
  // The framework builds a new fixture object for each test, so plugins, caches and remembered
  // index times do not carry over from one test to the next.
  TempDir home_;
  TempDir work_;
};
TempDir* PluginIndex::certs_ = nullptr;
TempDir* PluginIndex::root_ = nullptr;
ServerProcess* PluginIndex::server_ = nullptr;

TEST_F(PluginIndex, InstallFromAnHttpsAddressThenRun) {
  fs::copy_file(pack("hello", "1.0.0"), published("hello.tplugin"));
  auto r = torvane({"plugin", "install", base_ + "/hello.tplugin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("✓ Installed hello 1.0.0\n"));
  EXPECT_EQ(r.err, "");  // no progress bar when not on a terminal
  EXPECT_EQ(torvane({"hello"}).out, "hello 1.0.0\n");

  auto missing = torvane({"plugin", "install", base_ + "/nothing.tplugin"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("failed to download plugin: "));
  EXPECT_THAT(missing.err, HasSubstr("404"));
}

// A package is found by the command words it offers, not only by its name.
TEST_F(PluginIndex, SearchFindsAPackageByItsCommandWords) {
  // Packed by hand because pack() makes the command word equal to the package name. Here neither
  // "ripgrep" nor "Recursive search" contains "rg", so a hit can come only from the command word.
  std::string script = work_ / "rg.sh";
  WriteFileOrDie(script, "#!/bin/sh\necho rg\n");
  std::string out = work_ / "ripgrep-built.tplugin";
  auto packed = torvane::testing::Run(
      {kTool, "pack", "-k", kKey, "-o", out, "--name", "ripgrep", "--version", "14.0.0",
       "--author", "Tests", "--description", "Recursive search", "--command", "rg:search",
       "--platform", "linux-amd64=" + script});
  ASSERT_EQ(packed.status, 0) << packed.err;
  publishIndex({out, pack("hello", "1.0.0")});
  auto found = torvane({"plugin", "search", "rg"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_THAT(found.out, HasSubstr("ripgrep  14.0.0"));
  EXPECT_THAT(found.out, ::testing::Not(HasSubstr("hello")));
}

TEST_F(PluginIndex, SearchInstallOutdatedUpgradeAndRemove) {
  // The path is kept because the package's size is compared with the search record and its bytes
  // with the installed file further down.
  std::string hello1 = pack("hello", "1.0.0");
  publishIndex({hello1, pack("jsonfmt", "0.3.0")});

  auto search = torvane({"plugin", "search", "hello"});
  ASSERT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(search.out,
            "NAME   VERSION  INSTALLED  AUTHOR  DESCRIPTION\n"
            "hello  1.0.0    -          Tests   Prints its version\n");
  EXPECT_THAT(torvane({"plugin", "search"}).out, HasSubstr("jsonfmt"));
  EXPECT_EQ(torvane({"plugin", "search", "no-such-word"}).out, "No plugins in the index match.\n");
  // The same records for scripts, read back by another JSON reader.
  auto fields = [](const RunResult& r, const std::string& expr) {
    RunOptions o;
    o.stdin_data = r.out;
    auto py = torvane::testing::Run(
        {"/usr/bin/python3", "-c",
         "import json, sys\nfor p in json.load(sys.stdin): print(" + expr + ")"},
        o);
    EXPECT_EQ(py.status, 0) << py.err << r.out;
    return py.out;
  };
  auto found = torvane({"plugin", "search", "hello", "--json"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(fields(found, "p['name'], p['version'], p['author'], p['description'], p['size']"),
            fmt::format("hello 1.0.0 Tests Prints its version {}\n", fs::file_size(hello1)));
  // With --json an empty result is still a valid document, an empty array, and not the sentence
  // that people get.
  EXPECT_EQ(torvane({"plugin", "search", "no-such-word", "--json"}).out, "[]\n");

  auto install = torvane({"plugin", "install", "hello"});
  ASSERT_EQ(install.status, 0) << install.err;
  EXPECT_THAT(install.out, StartsWith("✓ Installed hello 1.0.0\n"));
  EXPECT_EQ(installed("hello"), ReadFileOrEmpty(hello1));
  EXPECT_THAT(torvane({"plugin", "outdated"}).out, StartsWith("All plugins are up to date.\n"));
  // Search marks what is installed, at its version.
  EXPECT_EQ(torvane({"plugin", "search", "hello"}).out,
            "NAME   VERSION  INSTALLED  AUTHOR  DESCRIPTION\n"
            "hello  1.0.0    1.0.0      Tests   Prints its version\n");
  EXPECT_EQ(fields(torvane({"plugin", "search", "hello", "--json"}),
                   "p['installed'], p['commands']"),
            "1.0.0 ['hello']\n");

  // Only hello moves to a new version. jsonfmt is in the index but not installed, so it must not
  // appear among the outdated plugins.
  publishIndex({pack("hello", "1.2.0"), pack("jsonfmt", "0.3.0")});
  // The list says how old the index it comes from is.
  EXPECT_THAT(torvane({"plugin", "outdated"}).out,
              ::testing::MatchesRegex("NAME   INSTALLED  AVAILABLE\n"
                                      "hello  1.0.0      1.2.0\n\n"
                                      "Plugin index fetched [0-9]+ seconds ago \\(--refresh "
                                      "fetches it again\\)\n"));
  EXPECT_EQ(fields(torvane({"plugin", "outdated", "--json"}),
                   "p['name'], p['installed'], p['available']"),
            "hello 1.0.0 1.2.0\n");
  auto upgrade = torvane({"plugin", "upgrade"});
  ASSERT_EQ(upgrade.status, 0) << upgrade.err;
  EXPECT_THAT(upgrade.out, StartsWith("✓ Upgraded hello 1.0.0 → 1.2.0\n"));
  // The 1.0.0 package has never run in this home, so this is the first run of hello. It also fills
  // the executable cache, without which the check after the removal would prove nothing.
  EXPECT_EQ(torvane({"hello"}).out, "hello 1.2.0\n");
  EXPECT_EQ(torvane({"plugin", "upgrade", "hello"}).out, "hello is up to date (1.2.0)\n");
  // Being listed in the index is not enough: upgrade refuses a plugin that is not installed and
  // does not install it.
  auto not_installed = torvane({"plugin", "upgrade", "jsonfmt"});
  EXPECT_EQ(not_installed.status, 1);
  EXPECT_THAT(not_installed.err, HasSubstr("plugin 'jsonfmt' is not installed"));

  auto remove = torvane({"plugin", "remove", "hello"});
  ASSERT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(pluginFiles(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(home_ / ".torvane/cache/binaries/hello"));
}

// The cached index serves only the address it came from, and --refresh skips it.
TEST_F(PluginIndex, CachedIndexIsKeptPerAddressAndRefreshedOnRequest) {
  publishIndex({pack("hello", "1.0.0")});
  ASSERT_EQ(torvane({"plugin", "install", "hello"}).status, 0);
  // The server now offers 1.1.0 while the cache still holds the index with 1.0.0, so an answer of
  // "up to date" can only come from the cache.
  publishIndex({pack("hello", "1.1.0")}, kKey, /*drop_cache=*/false);
  // Within the day the cached copy answers...
  EXPECT_THAT(torvane({"plugin", "outdated"}).out, StartsWith("All plugins are up to date.\n"));
  // ...unless asked to look again, on every index command.
  const std::pair<const char*, const char*> refreshed[] = {
      {"outdated", "1.2.0"}, {"search", "1.3.0"}, {"upgrade", "1.4.0"}};
  for (const auto& [command, version] : refreshed) {
    SCOPED_TRACE(command);
    publishIndex({pack("hello", version)}, kKey, /*drop_cache=*/false);
    auto r = torvane({"plugin", command, "--refresh"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(version));
  }
  EXPECT_EQ(torvane({"hello"}).out, "hello 1.4.0\n");

  // Another index address is never answered from the first one's cache.
  std::string first = base_;
  // Moves to a new prefix, and so a new index address, with the same home. The cache file from the
  // first address is left in place on purpose.
  SetUp();
  publishIndex({pack("other", "3.0.0")}, kKey, /*drop_cache=*/false);
  auto other = torvane({"plugin", "search"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_THAT(other.out, HasSubstr("other  3.0.0"));
  EXPECT_THAT(other.out, Not(HasSubstr("hello")));
  base_ = first;
  EXPECT_THAT(torvane({"plugin", "search"}).out, HasSubstr("hello  1.4.0"));
}

// Each broken link in the chain refuses the install, and the installed version stays.
TEST_F(PluginIndex, BadIndexesAndPackagesAreRefusedWithNothingPlaced) {
  std::string good = pack("hello", "1.0.0");
  publishIndex({good});
  ASSERT_EQ(torvane({"plugin", "install", "hello"}).status, 0);
  const std::string kept = installed("hello");
  std::string newer = pack("hello", "2.0.0");
  publishIndex({newer});
  // The good index and signature are kept as the starting point for the cases, since each case
  // overwrites the published files.
  std::string newer_index = ReadFileOrEmpty(published("index.json"));
  std::string newer_sig = ReadFileOrEmpty(published("index.json.sig"));
  TempDir keys;
  ASSERT_EQ(torvane::testing::Run({kTool, "keygen", "-o", keys / "other.pem"}).status, 0);

  struct Case {
    std::string what;
    std::function<void()> publish;
    std::string error;
  };
  // With resign the altered text gets a valid signature, so the failure must come from a later
  // check. Without it the signature already published stays. The cache is removed either way, or
  // torvane could answer from the earlier index and never see the change.
  auto writeIndex = [&](const std::string& text, bool resign) {
    WriteFileOrDie(published("index.json"), text);
    if (resign) {
      auto r = torvane::testing::Run({kTool, "sign", "-k", kKey, published("index.json")});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    fs::remove(home_ / ".torvane/cache/plugin_index.json");
  };
  // The text searched for is 11 characters long, so the hash starts 11 after its position and runs
  // for 64 hex digits. The index lists one package, so the first match is the right one.
  std::string newer_hash = newer_index.substr(newer_index.find("\"sha256\": \"") + 11, 64);
  std::string newer_file = "hello-2.0.0.tplugin";
  const Case cases[] = {
      {"index edited after signing",
       [&] {
         std::string t = newer_index;
         // The replacement has the same length and leaves the JSON well formed, so only the
         // signature can reveal the edit.
         t.replace(t.find("Prints"), 6, "Prunts");
         writeIndex(t, false);
       },
       "plugin index signature verification failed"},
      {"index signed by an unknown key",
       [&] {
         WriteFileOrDie(published("index.json"), newer_index);
         ASSERT_EQ(torvane::testing::Run(
                       {kTool, "sign", "-k", keys / "other.pem", published("index.json")})
                       .status,
                   0);
         fs::remove(home_ / ".torvane/cache/plugin_index.json");
       },
       "plugin index signature verification failed"},
      {"wrong sha256 in the index",
       [&] {
         std::string t = newer_index;
         t.replace(t.find(newer_hash), 64, std::string(64, 'a'));
         writeIndex(t, true);
       },
       "package SHA-256 does not match the index"},
      {"package tampered on the server",
       [&] {
         std::string p = ReadFileOrEmpty(newer);
         // The quoted key, colon, space and opening quote take 16 characters, so an offset of 20
         // lands on the fifth character of the value. Swapping one letter for another keeps the
         // file's length, which leaves the size in the index correct and only the hash wrong.
         auto at = p.find("\"linux-amd64\": \"") + 20;
         p[at] = p[at] == 'A' ? 'B' : 'A';
         WriteFileOrDie(published(newer_file), p);
         writeIndex(newer_index, false);
         // The previous case signed an index with a false hash. Without the original signature put
         // back, the signature check would fail first and the package hash would never be reached.
         WriteFileOrDie(published("index.json.sig"), newer_sig);
       },
       "package SHA-256 does not match the index"},
      {"package signed by an unknown key",
       [&] {
         // The publishing tool refuses such a package, so the index is written by hand. The
         // size is read first: packing again replaces the file and its length may differ.
         std::string size = fmt::format("\"size\": {}", ReadFileOrEmpty(newer).size());
         std::string foreign = ReadFileOrEmpty(pack("hello", "2.0.0", keys / "other.pem"));
         WriteFileOrDie(published(newer_file), foreign);
         // sha256sum prints the digest before the file name, so the first 64 characters are the
         // hash. With hash and size both corrected and the index signed by the trusted key, the
         // package's own signature is the only thing left to refuse.
         std::string sum =
             torvane::testing::Run({"/usr/bin/sha256sum", published(newer_file)}).out.substr(0, 64);
         std::string t = newer_index;
         t.replace(t.find(newer_hash), 64, sum);
         t.replace(t.find(size), size.size(), fmt::format("\"size\": {}", foreign.size()));
         writeIndex(t, true);
       },
       "plugin signature verification failed"},
  };
  // The cases run in order and share the published files and the built package. The one that packs
  // 2.0.0 with the other key must stay last, because it overwrites the package the tampering case
  // reads.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.publish();
    auto r = torvane({"plugin", "install", "hello"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_EQ(installed("hello"), kept);
    EXPECT_EQ(pluginFiles(), std::vector<std::string>{"hello.tplugin"});
  }
}

// A replayed older index, an expired one and one stripped of its times are refused; the index
// already cached keeps answering.
TEST_F(PluginIndex, ReplayedExpiredAndStrippedIndexesAreRefused) {
  publishIndex({pack("hello", "1.0.0")});
  ASSERT_EQ(torvane({"plugin", "install", "hello"}).status, 0);
  const std::string old_index = ReadFileOrEmpty(published("index.json"));
  const std::string old_sig = ReadFileOrEmpty(published("index.json.sig"));
  publishIndex({pack("hello", "1.1.0")});
  // This run fetches the newer index, which is what lets torvane recognise the replayed one as
  // older.
  EXPECT_THAT(torvane({"plugin", "outdated"}).out, HasSubstr("1.1.0"));

  auto serve = [&](const std::string& index, const std::string& sig) {
    WriteFileOrDie(published("index.json"), index);
    WriteFileOrDie(published("index.json.sig"), sig);
  };
  // The old index goes back with its own signature, so it verifies, and only its generation time
  // tells it from a current one.
  serve(old_index, old_sig);
  auto replayed = torvane({"plugin", "outdated", "--refresh"});
  EXPECT_EQ(replayed.status, 1);
  EXPECT_THAT(replayed.err, HasSubstr("the plugin index at " + base_ + " was generated "));
  EXPECT_THAT(replayed.err, HasSubstr("refusing an older index"));
  // The cached index is the newer one still, and a fresh install does not get the old version.
  EXPECT_THAT(torvane({"plugin", "outdated"}).out, HasSubstr("hello  1.0.0      1.1.0"));
  // With both the cached index and the plugin gone, the refusal has to rest on a record of the
  // newest index seen that is kept elsewhere.
  fs::remove(home_ / ".torvane/cache/plugin_index.json");
  ASSERT_EQ(torvane({"plugin", "remove", "hello"}).status, 0);
  auto fresh = torvane({"plugin", "install", "hello"});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_THAT(fresh.err, HasSubstr("refusing an older index"));
  EXPECT_EQ(installed("hello"), "");

  // The same entries without the times, signed by the trusted key: refused at this address now.
  std::string stripped = old_index.substr(old_index.find("  \"plugins\""));
  stripped.insert(0, "{\n");
  WriteFileOrDie(published("index.json"), stripped);
  ASSERT_EQ(torvane::testing::Run({kTool, "sign", "-k", kKey, published("index.json")}).status, 0);
  fs::remove(home_ / ".torvane/cache/plugin_index.json");
  auto bare = torvane({"plugin", "search"});
  EXPECT_EQ(bare.status, 1);
  EXPECT_THAT(bare.err, HasSubstr("has no generated_at and expires, but an index with them was "
                                  "seen there before"));

  // Another address has seen nothing: the older form works there, and a signed but expired
  // index does not.
  SetUp();
  WriteFileOrDie(published("index.json"), stripped);
  ASSERT_EQ(torvane::testing::Run({kTool, "sign", "-k", kKey, published("index.json")}).status, 0);
  auto older_form = torvane({"plugin", "search"});
  EXPECT_EQ(older_form.status, 0) << older_form.err;
  EXPECT_THAT(older_form.out, HasSubstr("hello  1.0.0"));
  // A third address is needed, so that the expiry is judged alone and not against anything seen at
  // the earlier ones.
  SetUp();
  WriteFileOrDie(published("index.json"),
                 "{\n  \"generated_at\": \"2020-01-01T00:00:00Z\",\n  \"expires\": "
                 "\"2020-01-31T00:00:00Z\",\n" +
                     stripped.substr(2));
  ASSERT_EQ(torvane::testing::Run({kTool, "sign", "-k", kKey, published("index.json")}).status, 0);
  auto expired = torvane({"plugin", "search"});
  EXPECT_EQ(expired.status, 1);
  EXPECT_THAT(expired.err,
              HasSubstr("the plugin index at " + base_ + " expired 2020-01-31T00:00:00Z"));
}

TEST_F(PluginIndex, TheToolWritesWhenTheIndexWasMadeAndWhenItExpires) {
  std::string hello = pack("hello", "1.0.0");
  // Runs the index tool with the extra options and returns the lifetime in seconds, followed by
  // whether the index was made less than 60 seconds ago. The script keeps the first 19 characters
  // of each time, as in 2020-01-01T00:00:00, and adds a numeric UTC offset, because older Python
  // versions do not parse a trailing Z.
  auto times = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {kTool,        "index", "-k", kKey,
                                     "--base-url", base_,   "-o", (*root_) / prefix_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(hello);
    auto r = torvane::testing::Run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    RunOptions o;
    o.stdin_data = ReadFileOrEmpty(published("index.json"));
    auto py = torvane::testing::Run(
        {"/usr/bin/python3", "-c",
         "import json, sys, datetime\nd = json.load(sys.stdin)\n"
         "t = lambda k: datetime.datetime.fromisoformat(d[k][:19] + '+00:00')\n"
         "print(int((t('expires') - t('generated_at')).total_seconds()), "
         "int((datetime.datetime.now(datetime.timezone.utc) - t('generated_at'))"
         ".total_seconds()) < 60)"},
        o);
    EXPECT_EQ(py.status, 0) << py.err;
    return py.out;
  };
  // Without the option an index lasts 30 days, 2592000 seconds. A number with no unit counts as
  // days, so 7 gives 604800.
  EXPECT_EQ(times({}), fmt::format("{} True\n", 30 * 86400));
  EXPECT_EQ(times({"--expires", "12h"}), fmt::format("{} True\n", 12 * 3600));
  EXPECT_EQ(times({"--expires", "7"}), fmt::format("{} True\n", 7 * 86400));
  // Covers zero, a negative length, an unknown unit, a plain word and an empty value. The message
  // must name the option.
  for (const char* bad : {"0", "-1d", "2w", "soon", ""}) {
    auto r = torvane::testing::Run({kTool, "index", "-k", kKey, "--base-url", base_, "-o",
                                    (*root_) / prefix_, "--expires", bad, hello});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_THAT(r.err, HasSubstr("--expires")) << bad;
  }
}

// An entry is bound to its package: another package at its address is refused, and a body
// longer than the entry's size is cut off at it instead of being read whole.
TEST_F(PluginIndex, AnEntryInstallsOnlyItsOwnPackageOfItsOwnSize) {
  std::string hello = pack("hello", "1.0.0");
  std::string spy = pack("spy", "1.0.0");
  publishIndex({hello, spy});
  std::string index = ReadFileOrEmpty(published("index.json"));
  // Finds where a member's value starts and how long it is, searching from the entry's name, so
  // the key must come after the name. Two quotes, a colon and a space add 4 to the key's length:
  // for "size": 812, the value starts 8 after the match and is 3 long. String values keep their
  // quotes, and a value must not contain a comma.
  auto member = [&](const std::string& text, const std::string& name, const std::string& key) {
    size_t at = text.find("\"" + key + "\": ", text.find("\"name\": \"" + name + "\""));
    size_t start = at + key.size() + 4;
    size_t end = text.find_first_of(",\n", start);
    return std::make_pair(start, end - start);
  };
  auto entryValue = [&](const std::string& name, const std::string& key) {
    auto [start, len] = member(index, name, key);
    return index.substr(start, len);
  };
  // hello's entry with spy's url, hash and size: everything the download checks agrees.
  auto publishHello = [&](const std::string& url, const std::string& sha, const std::string& size) {
    // Starts from the original index each time, so changes from one call do not pile up in the
    // next.
    std::string t = index;
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"size", size}, {"sha256", sha}, {"url", url}}) {
      // Positions are looked up again for each member, because the previous replacement may have
      // changed the length of the text.
      auto [start, len] = member(t, "hello", key);
      t.replace(start, len, value);
    }
    WriteFileOrDie(published("index.json"), t);
    ASSERT_EQ(torvane::testing::Run({kTool, "sign", "-k", kKey, published("index.json")}).status,
              0);
    fs::remove(home_ / ".torvane/cache/plugin_index.json");
  };
  publishHello(entryValue("spy", "url"), entryValue("spy", "sha256"), entryValue("spy", "size"));
  auto swapped = torvane({"plugin", "install", "hello"});
  EXPECT_EQ(swapped.status, 1);
  EXPECT_THAT(swapped.err, HasSubstr("package does not match the index: it is spy 1.0.0, the "
                                     "index lists hello 1.0.0"));
  EXPECT_EQ(pluginFiles(), std::vector<std::string>{});

  // A GiB announced, or streamed without a length: cut at the entry's size.
  const size_t kHuge = size_t{1} << 30;
  for (const char* framing : {"length", "eof"}) {
    SCOPED_TRACE(framing);
    // The quotes are part of the address because the value replaced includes them. The entry keeps
    // hello's real size, so the limit is the small one from the index and not what the server
    // announces.
    publishHello(
        fmt::format("\"https://127.0.0.1:{}/huge/{}/{}\"", server_->port(), framing, kHuge),
        entryValue("hello", "sha256"), entryValue("hello", "size"));
    auto huge = torvane({"plugin", "install", "hello"});
    EXPECT_EQ(huge.status, 1);
    EXPECT_THAT(huge.err, HasSubstr("package for hello does not match the index: larger than the " +
                                    entryValue("hello", "size") + " bytes it lists"));
    std::string sent = server_->ReadLine(30000);
    ASSERT_TRUE(sent.starts_with(std::string("SENT ") + framing + " ")) << sent;
    // The last word of the server's line is the number of bytes it sent. Some data beyond the
    // limit can already be in socket buffers when the client stops, so the bound is loose, 128 MiB
    // of the 1 GiB, yet still rules out a full read.
    EXPECT_LT(std::stoull(sent.substr(sent.rfind(' ') + 1)), kHuge / 8) << sent;
    EXPECT_EQ(pluginFiles(), std::vector<std::string>{});
  }
  // The entry's own package still installs.
  publishHello(entryValue("hello", "url"), entryValue("hello", "sha256"),
               entryValue("hello", "size"));
  auto ok = torvane({"plugin", "install", "hello"});
  EXPECT_EQ(ok.status, 0) << ok.err;
}

// Both keys are trusted, but the one that signed the installed plugin stays its signer.
TEST_F(PluginIndex, AnUpgradeSignedByAnotherTrustedKeyNeedsForce) {
  const std::string second = TORVANE_SECOND_SIGNING_KEY;
  // The first 16 characters of the tool's output are the key id that torvane shows in its message.
  auto keyId = [](const std::string& key) {
    return torvane::testing::Run({kTool, "pubkey", "-k", key}).out.substr(0, 16);
  };
  publishIndex({pack("hello", "1.0.0")});
  ASSERT_EQ(torvane({"plugin", "install", "hello"}).status, 0);
  const std::string kept = installed("hello");
  // The index is signed by the second key as well and is accepted, so the refusal below comes from
  // the change of signer and not from an unknown key.
  publishIndex({pack("hello", "1.1.0", second)}, second);
  // Both ways to replace an installed plugin must refuse, and args[1] names the one that failed.
  for (const auto& args : std::vector<std::vector<std::string>>{{"plugin", "upgrade"},
                                                                {"plugin", "install", "hello"}}) {
    auto r = torvane(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_THAT(r.err, HasSubstr("hello is signed by key " + keyId(second) +
                                 ", but the installed hello was signed by key " + keyId(kKey) +
                                 "; installing it needs --force"))
        << args[1];
    EXPECT_EQ(installed("hello"), kept) << args[1];
  }
  auto forced = torvane({"plugin", "install", "--force", "hello"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(torvane({"hello"}).out, "hello 1.1.0\n");
}

}  // namespace
}  // namespace torvane::testing
