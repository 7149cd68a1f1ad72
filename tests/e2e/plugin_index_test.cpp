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

// Builds, signs and serves plugin packages, then drives the program's plugin commands against them
// over HTTPS. The server and its two directories are shared by the suite, while each test has its
// own address prefix, home and work directory. A usual round is pack, then publishIndex, then
// torvane, which points the program at the current base address. As the program caches the index
// in its home, publishing normally removes that cache too. The last test starts from a valid index
// and package and breaks one link at a time, checking that the installed plugin is untouched.
const std::string kTool = std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin";
// Packages and indexes signed with this key are accepted by the program under test; the refusal
// cases use a freshly generated key instead.
const std::string kKey = TORVANE_SIGNING_KEY;

class PluginIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TempDir();
    root_ = new TempDir();
    // Both directories must exist before the server starts. release() hands the process to a raw
    // pointer, which TearDownTestSuite deletes.
    server_ = StartHttpsFileServer(certs_->path(), root_->path()).release();
  }
  static void TearDownTestSuite() {
    // The server goes first, while the directories it was given still exist.
    delete server_;
    delete root_;
    delete certs_;
  }

  // Each test publishes under its own prefix.
  void SetUp() override {
    // Checked here so that a server that did not start fails each test with a clear message
    // instead of a null dereference.
    ASSERT_NE(server_, nullptr);
    // The counter outlives the fixture objects, so a repeated SetUp call within one test also
    // yields a fresh prefix: t1, then t2.
    static int n = 0;
    prefix_ = fmt::format("t{}", ++n);
    base_ = fmt::format("https://127.0.0.1:{}/files/{}", server_->port(), prefix_);
    fs::create_directories((*root_) / prefix_);
  }

  // Gives the path on disk of what is served at base_ plus the file name; it follows prefix_ when
  // SetUp runs again.
  std::string published(const std::string& file) const { return (*root_) / (prefix_ + "/" + file); }

  // A package of a script that prints "<name> <version>", signed with `key`, in the work dir.
  std::string pack(const std::string& name, const std::string& version,
                   const std::string& key = kKey) {
    std::string script = work_ / (name + "-" + version + ".sh");
    WriteFileOrDie(script, "#!/bin/sh\necho " + name + " " + version + "\n");
    // The name depends on plugin and version alone, so packing the same pair again, even with
    // another key, overwrites the earlier package.
    std::string out = work_ / (name + "-" + version + "-built.tplugin");
    auto r = torvane::testing::Run({kTool, "pack", "-k", key, "-o", out, "--name", name,
                                    "--version", version, "--author", "Tests", "--description",
                                    "Prints its version", "--command", name + ":prints",
                                    "--platform", "linux-amd64=" + script});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }

  // Publishes an index of `packages` (signed with `key`) at the test's base address.
  void publishIndex(const std::vector<std::string>& packages, const std::string& key = kKey,
                    bool drop_cache = true) {
    // The index is written straight into the served directory, and base_ is passed along so that
    // it matches the address the program will use.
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
    // The server's certificate comes from a test authority, which the client has to be told about
    // for verification to succeed.
    o.env["SSL_CERT_FILE"] = (*certs_) / "ca.pem";
    // Read at each call, so assigning base_ is enough to switch the program to another index.
    o.env["TORVANE_PLUGIN_INDEX_URL"] = base_;
    return RunTorvane(home_.path(), args, o);
  }
  std::string installed(const std::string& name) const {
    // Returns the whole file, letting tests compare packages byte for byte.
    return ReadFileOrEmpty(home_ / (".torvane/plugins/" + name + ".tplugin"));
  }
  std::vector<std::string> pluginFiles() const {
    std::vector<std::string> names;
    // Before the first install the directory may not exist, and directory_iterator would throw;
    // that case counts as no plugins.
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
  // A new fixture object is made for each test, so plugins and cached indexes do not carry over
  // between tests.
  TempDir home_;
  TempDir work_;
};
TempDir* PluginIndex::certs_ = nullptr;
TempDir* PluginIndex::root_ = nullptr;
ServerProcess* PluginIndex::server_ = nullptr;

TEST_F(PluginIndex, InstallFromAnHttpsAddressThenRun) {
  // No index is published here: the package is fetched directly by its address.
  fs::copy_file(pack("hello", "1.0.0"), published("hello.tplugin"));
  auto r = torvane({"plugin", "install", base_ + "/hello.tplugin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("✓ Installed hello 1.0.0\n"));
  EXPECT_EQ(r.err, "");  // no progress bar when not on a terminal
  // Running the command shows that the package's script was unpacked and is executable, not merely
  // stored.
  EXPECT_EQ(torvane({"hello"}).out, "hello 1.0.0\n");

  auto missing = torvane({"plugin", "install", base_ + "/nothing.tplugin"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("failed to download plugin: "));
  EXPECT_THAT(missing.err, HasSubstr("404"));
}

TEST_F(PluginIndex, SearchInstallOutdatedUpgradeAndRemove) {
  // Kept in a variable because its size and bytes are compared with the search result and the
  // installed file below.
  std::string hello1 = pack("hello", "1.0.0");
  publishIndex({hello1, pack("jsonfmt", "0.3.0")});

  auto search = torvane({"plugin", "search", "hello"});
  ASSERT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(search.out,
            "NAME   VERSION  AUTHOR  DESCRIPTION\n"
            "hello  1.0.0    Tests   Prints its version\n");
  EXPECT_THAT(torvane({"plugin", "search"}).out, HasSubstr("jsonfmt"));
  EXPECT_EQ(torvane({"plugin", "search", "no-such-word"}).out, "No plugins in the index match.\n");
  // The same records for scripts, read back by another JSON reader.
  auto fields = [](const RunResult& r, const std::string& expr) {
    // The expression is pasted into a Python loop over the array, so it prints one line per record
    // and may name several fields separated by commas.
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
  EXPECT_EQ(torvane({"plugin", "search", "no-such-word", "--json"}).out, "[]\n");

  auto install = torvane({"plugin", "install", "hello"});
  ASSERT_EQ(install.status, 0) << install.err;
  EXPECT_THAT(install.out, StartsWith("✓ Installed hello 1.0.0\n"));
  // The package is stored exactly as it was built, signature included.
  EXPECT_EQ(installed("hello"), ReadFileOrEmpty(hello1));
  EXPECT_EQ(torvane({"plugin", "outdated"}).out, "All plugins are up to date.\n");

  // Only hello gets a higher version, so the table below must leave out the plugins without news.
  publishIndex({pack("hello", "1.2.0"), pack("jsonfmt", "0.3.0")});
  EXPECT_EQ(torvane({"plugin", "outdated"}).out,
            "NAME   INSTALLED  AVAILABLE\n"
            "hello  1.0.0      1.2.0\n");
  EXPECT_EQ(fields(torvane({"plugin", "outdated", "--json"}),
                   "p['name'], p['installed'], p['available']"),
            "hello 1.0.0 1.2.0\n");
  auto upgrade = torvane({"plugin", "upgrade"});
  ASSERT_EQ(upgrade.status, 0) << upgrade.err;
  EXPECT_THAT(upgrade.out, StartsWith("✓ Upgraded hello 1.0.0 → 1.2.0\n"));
  EXPECT_EQ(torvane({"hello"}).out, "hello 1.2.0\n");
  EXPECT_EQ(torvane({"plugin", "upgrade", "hello"}).out, "hello is up to date (1.2.0)\n");
  // The plugin is in the index but was not installed, so being listed there is not enough for an
  // upgrade.
  auto not_installed = torvane({"plugin", "upgrade", "jsonfmt"});
  EXPECT_EQ(not_installed.status, 1);
  EXPECT_THAT(not_installed.err, HasSubstr("plugin 'jsonfmt' is not installed"));

  auto remove = torvane({"plugin", "remove", "hello"});
  ASSERT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(pluginFiles(), std::vector<std::string>{});
  // Removal has to take the cached binary along with the package file.
  EXPECT_FALSE(fs::exists(home_ / ".torvane/cache/binaries/hello"));
}

// The cached index serves only the address it came from, and --refresh skips it.
TEST_F(PluginIndex, CachedIndexIsKeptPerAddressAndRefreshedOnRequest) {
  publishIndex({pack("hello", "1.0.0")});
  ASSERT_EQ(torvane({"plugin", "install", "hello"}).status, 0);
  // The server now offers 1.1.0 while the cache still holds 1.0.0, the version installed, so an
  // answer of "up to date" proves that the cache was used.
  publishIndex({pack("hello", "1.1.0")}, kKey, /*drop_cache=*/false);
  // Within the day the cached copy answers...
  EXPECT_EQ(torvane({"plugin", "outdated"}).out, "All plugins are up to date.\n");
  // ...unless asked to look again, on every index command.
  const std::pair<const char*, const char*> refreshed[] = {
      {"outdated", "1.2.0"}, {"search", "1.3.0"}, {"upgrade", "1.4.0"}};
  // The versions rise with each round, so the expected number cannot come from an index cached
  // earlier.
  for (const auto& [command, version] : refreshed) {
    SCOPED_TRACE(command);
    publishIndex({pack("hello", version)}, kKey, /*drop_cache=*/false);
    auto r = torvane({"plugin", command, "--refresh"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(version));
  }
  // Of the three commands just upgrade installs something, so the plugin jumps from 1.0.0 to
  // 1.4.0.
  EXPECT_EQ(torvane({"hello"}).out, "hello 1.4.0\n");

  // Another index address is never answered from the first one's cache.
  std::string first = base_;
  // Calling SetUp again moves base_ and prefix_ to a new address but keeps home_, and with it the
  // first address's cache.
  SetUp();
  publishIndex({pack("other", "3.0.0")}, kKey, /*drop_cache=*/false);
  auto other = torvane({"plugin", "search"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_THAT(other.out, HasSubstr("other  3.0.0"));
  EXPECT_THAT(other.out, Not(HasSubstr("hello")));
  // Only the address is put back; prefix_ still names the second directory, so publishing after
  // this line would write there.
  base_ = first;
  EXPECT_THAT(torvane({"plugin", "search"}).out, HasSubstr("hello  1.4.0"));
}

// Each broken link in the chain refuses the install, and the installed version stays.
TEST_F(PluginIndex, BadIndexesAndPackagesAreRefusedWithNothingPlaced) {
  std::string good = pack("hello", "1.0.0");
  publishIndex({good});
  ASSERT_EQ(torvane({"plugin", "install", "hello"}).status, 0);
  // The reference for each case: the bytes of 1.0.0 must survive the refused attempts to install
  // 2.0.0.
  const std::string kept = installed("hello");
  std::string newer = pack("hello", "2.0.0");
  publishIndex({newer});
  // The valid index and its signature are saved as the starting point from which the cases derive
  // their broken variants.
  std::string newer_index = ReadFileOrEmpty(published("index.json"));
  std::string newer_sig = ReadFileOrEmpty(published("index.json.sig"));
  TempDir keys;
  ASSERT_EQ(torvane::testing::Run({kTool, "keygen", "-o", keys / "other.pem"}).status, 0);

  struct Case {
    std::string what;
    std::function<void()> publish;
    std::string error;
  };
  // Without resign the signature file already on the server stays, so a changed text no longer
  // matches it. With resign the index passes its signature check and a later check has to refuse.
  auto writeIndex = [&](const std::string& text, bool resign) {
    WriteFileOrDie(published("index.json"), text);
    if (resign) {
      auto r = torvane::testing::Run({kTool, "sign", "-k", kKey, published("index.json")});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    fs::remove(home_ / ".torvane/cache/plugin_index.json");
  };
  // The searched text is 11 characters long, so the offset lands on the first of the 64 hex
  // digits. The index lists one package, so the first match is the right one.
  std::string newer_hash = newer_index.substr(newer_index.find("\"sha256\": \"") + 11, 64);
  // The name under which the index tool publishes the package, unlike the "-built" name in the
  // work directory.
  std::string newer_file = "hello-2.0.0.tplugin";
  const Case cases[] = {
      {"index edited after signing",
       [&] {
         std::string t = newer_index;
         // The replacement has the same length and keeps the JSON well formed, leaving the
         // signature as the thing that fails.
         t.replace(t.find("Prints"), 6, "Prunts");
         writeIndex(t, false);
       },
       "plugin index signature verification failed"},
      {"index signed by an unknown key",
       [&] {
         // The index text is the valid one; only the key behind its signature differs.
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
         // Sixty-four letters "a" still have the form of a SHA-256, so the refusal comes from
         // comparing it and not from parsing it.
         t.replace(t.find(newer_hash), 64, std::string(64, 'a'));
         writeIndex(t, true);
       },
       "package SHA-256 does not match the index"},
      {"package tampered on the server",
       [&] {
         std::string p = ReadFileOrEmpty(newer);
         // The searched text has 16 characters, so an offset of 20 is the fifth character of the
         // encoded payload.
         auto at = p.find("\"linux-amd64\": \"") + 20;
         // Picks a letter that differs from the present one, so the content changes while the
         // file's length stays the same.
         p[at] = p[at] == 'A' ? 'B' : 'A';
         WriteFileOrDie(published(newer_file), p);
         writeIndex(newer_index, false);
         // The preceding case left a signature for its own index, so the saved one is put back to
         // match the restored text.
         WriteFileOrDie(published("index.json.sig"), newer_sig);
       },
       "package SHA-256 does not match the index"},
      {"package signed by an unknown key",
       [&] {
         // The publishing tool refuses such a package, so the index is written by hand. The
         // size is read first: packing again replaces the file and its length may differ.
         std::string size = fmt::format("\"size\": {}", ReadFileOrEmpty(newer).size());
         // This overwrites the file that newer names, since plugin and version are the same.
         std::string foreign = ReadFileOrEmpty(pack("hello", "2.0.0", keys / "other.pem"));
         WriteFileOrDie(published(newer_file), foreign);
         std::string sum =
             torvane::testing::Run({"/usr/bin/sha256sum", published(newer_file)}).out.substr(0, 64);
         std::string t = newer_index;
         // Hash and size are both made to match the foreign package and the index is signed again,
         // so the checks before the package's own signature pass.
         t.replace(t.find(newer_hash), 64, sum);
         t.replace(t.find(size), size.size(), fmt::format("\"size\": {}", foreign.size()));
         writeIndex(t, true);
       },
       "plugin signature verification failed"},
  };
  // The cases run in order on the same served files, and the first relies on the signature left by
  // publishIndex; a new case should set up whatever it needs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.publish();
    auto r = torvane({"plugin", "install", "hello"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_EQ(installed("hello"), kept);
    // The directory listing also catches partial or temporary files left beside the installed
    // package.
    EXPECT_EQ(pluginFiles(), std::vector<std::string>{"hello.tplugin"});
  }
}

}  // namespace
}  // namespace torvane::testing
