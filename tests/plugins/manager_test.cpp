#include "plugins/manager.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>

#include "core/parallel.hpp"
#include "package_fixture.hpp"
#include "platform/fs.hpp"
#include "support/assert.hpp"
#include "support/process.hpp"
#include "trust/crypto.hpp"
#include "version/version.hpp"

namespace torvane::plugins {
namespace {

using ::testing::HasSubstr;
using testing::MultiPlatformPackage;
using testing::SampleManifest;
using testing::SinglePackage;

// A temporary home with its plugins directory; HOME points at it for the test.
class ManagerTest : public ::testing::Test {
 protected:
  // The cache directory is not created here, so the first scan that has something to store must
  // create it.
  void SetUp() override {
    old_home_ = platform::GetenvOr("HOME");
    setenv("HOME", home_.path().c_str(), 1);
    dir_ = home_ / ".torvane/plugins";
    ASSERT_TRUE(platform::MkdirAll(dir_));
  }
  void TearDown() override { setenv("HOME", old_home_.c_str(), 1); }

  void install(const std::string& file, const std::string& text) {
    testing::WriteFileOrDie(dir_ + "/" + file, text);
  }
  // The manager is given just the plugins directory; it reaches this path through HOME.
  std::string cacheFile() const { return home_ / ".torvane/cache/manifests.json"; }

  // Scans and returns the names found; the warnings on standard error go to `out`. Standard
  // output is left to the command that scans (a plugin's output may be redirected to a file).
  std::vector<std::string> scan(std::string* out = nullptr) {
    PluginManager m(dir_);
    m.SetStampSettleTime(settle_);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto got = m.ScanPlugins();
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    if (out) *out = printed;
    EXPECT_TRUE(got);
    std::vector<std::string> names;
    for (const auto& p : *got) names.push_back(p.name);
    infos_ = *got;
    return names;
  }

  testing::TempDir home_;
  std::string dir_;
  std::string old_home_;
  std::vector<PluginInfo> infos_;
  // Long unless a test sets it: a package a test has just written then counts as just changed
  // however long the test takes on a loaded machine, and records no stamps.
  std::chrono::nanoseconds settle_ = std::chrono::hours(1);
};

// Waits until the file system's clock has moved past the status-change time of `path`, so a
// change made from now on gives it a different one (time stamps advance in ticks).
void waitForNextTick(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const std::string probe = path + ".tick";
  for (;;) {
    testing::WriteFileOrDie(probe, "tick");
    struct stat now {};
    ASSERT_EQ(::stat(probe.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != st.st_ctim.tv_sec || now.st_ctim.tv_nsec != st.st_ctim.tv_nsec) break;
  }
  ASSERT_EQ(::unlink(probe.c_str()), 0);
}

// Sets the modification time of `path` back to that of `st`, as `touch -d` would.
void restoreMtime(const std::string& path, const struct stat& st) {
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Stores the bytes under the key of the platform the test runs on, so that the package can be
// extracted on whichever machine that is.
std::string platformPackage(const std::string& name, const std::string& bytes) {
  return MultiPlatformPackage({{std::string(version::PlatformKey()), bytes}}, SampleManifest(name));
}

TEST_F(ManagerTest, EmptyOrMissingDirectoryFindsNothingAndWritesNoCache) {
  std::string out;
  EXPECT_TRUE(scan(&out).empty());
  EXPECT_EQ(out, "");
  // Writing a cache with no entries would leave a file behind in a home that has no plugins.
  EXPECT_FALSE(platform::PathExists(cacheFile()));
  PluginManager missing(home_ / "nowhere");
  // A missing directory is a success with an empty list, not an error.
  EXPECT_TRUE(missing.ScanPlugins()->empty());
}

TEST_F(ManagerTest, ScanVerifiesListsInFileOrderAndWarnsAboutBrokenPackages) {
  // Both manifests carry the same name, and both packages must still be listed: the scan does not
  // merge plugins by name.
  install("b.tplugin", platformPackage("same", "B"));
  install("a.tplugin", platformPackage("same", "A"));
  std::string broken = platformPackage("broken", "X");
  // The searched text is 14 characters long, so the offset lands on the first character of the
  // signature. Flipping its lowest bit keeps the JSON readable and makes the verification fail.
  broken[broken.find("\"signature\": \"") + 14] ^= 1;
  install("c.tplugin", broken);
  auto no_commands = SampleManifest("nocmd");
  // The package is signed after this change, so its signature is valid and the manifest check is
  // what refuses it.
  no_commands.commands.reset();
  install("d.tplugin", SinglePackage("x", no_commands));
  install("e.tplugin", "not json");
  // This file and the next one miss the exact extension, so they must cause neither a plugin nor a
  // warning.
  install("f.tplugin.bak", platformPackage("ignored", "F"));
  install("g.TPLUGIN", platformPackage("ignored", "G"));
  // A directory with the right extension is not skipped: it is taken as a package and fails when
  // read, which gives the fourth warning.
  ASSERT_TRUE(platform::MkdirAll(dir_ + "/sub.tplugin"));

  std::string out;
  EXPECT_EQ(scan(&out), (std::vector<std::string>{"same", "same"}));
  std::vector<std::string> lines;
  // Cuts the output at each line end; text after the last line end would be left out.
  for (size_t pos = 0, end; (end = out.find('\n', pos)) != std::string::npos; pos = end + 1) {
    lines.push_back(out.substr(pos, end - pos));
  }
  // Stops the test here if the count differs, since the checks below index into the lines.
  ASSERT_EQ(lines.size(), 4u) << out;
  // The warning uses the file's name "c", not the name "broken" from the manifest, which cannot be
  // relied on before verification succeeds.
  EXPECT_EQ(lines[0], "Warning: failed to extract plugin c: plugin signature verification failed "
                      "(invalid or tampered package)");
  EXPECT_EQ(lines[1], "Warning: invalid manifest for d: non-core plugins must define at least one "
                      "command");
  EXPECT_THAT(lines[2], ::testing::StartsWith("Warning: failed to extract plugin e: failed to "
                                              "unmarshal package: "));
  EXPECT_EQ(lines[3], "Warning: failed to compute hash for " + dir_ +
                          "/sub.tplugin: read " + dir_ + "/sub.tplugin: Is a directory");
}

TEST_F(ManagerTest, WarningsGoToTheSinkWhenOneIsSet) {
  install("a.tplugin", platformPackage("a", "A"));
  install("b.tplugin", "not json");
  PluginManager m(dir_);
  std::vector<std::string> got;
  // The sink receives the bare message, without the "Warning: " prefix and line end that standard
  // error gets. It holds a reference to got, which therefore has to stay alive while the sink is
  // set.
  m.SetWarningSink([&got](const std::string& message) { got.push_back(message); });
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto found = m.ScanPlugins();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(err, "");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 1u);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(got[0], ::testing::StartsWith("failed to extract plugin b: failed to unmarshal "));

  // An empty sink is the default again: the line goes to standard error.
  m.SetWarningSink(nullptr);
  ::testing::internal::CaptureStderr();
  // The broken package is warned about again, so a failure is not remembered from the previous
  // scan.
  ASSERT_TRUE(m.ScanPlugins());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::StartsWith("Warning: failed to extract plugin b: "));
}

TEST_F(ManagerTest, CacheFileHasTheDocumentedForm) {
  auto m = SampleManifest("jq");
  m.created_at = *ParseRFC3339("2024-05-01T10:20:30.5+02:00");
  ASSERT_HAS_VALUE(m.commands);
  (*m.commands)[0].aliases = {"j"};
  std::string text = MultiPlatformPackage({{std::string(version::PlatformKey()), "JQ"}}, m);
  install("jq.tplugin", text);
  setenv("TZ", "XST-5:30", 1);
  tzset();
  scan();
  unsetenv("TZ");
  tzset();
  std::string got = testing::ReadFileOrEmpty(cacheFile());
  std::regex now(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?\+05:30)");
  std::string normalised = std::regex_replace(got, now, "NOW");
  std::string hash = trust::Sha256Hex(text);
  EXPECT_EQ(normalised, R"({
  "jq": {
    "plugin_info": {
      "Name": "jq",
      "Version": "1.0.0",
      "Description": "Says hello",
      "Author": "Test Author",
      "IsCore": false,
      "FileHash": ")" + hash + R"(",
      "InstalledAt": "2024-05-01T10:20:30.5+02:00",
      "LastVerified": "NOW",
      "Commands": [
        {
          "name": "jq",
          "description": "Say hello",
          "usage": "jq [who]",
          "aliases": [
            "j"
          ]
        }
      ]
    },
    "file_hash": ")" + hash + R"(",
    "cached_at": "NOW"
  }
})");
  struct stat st {};
  ASSERT_EQ(::stat(cacheFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ManagerTest, CacheHitsKeepTheirEntryAndChangesAreVerifiedAgain) {
  install("a.tplugin", platformPackage("a", "A1"));
  install("b.tplugin", platformPackage("b", "B1"));
  scan();
  PluginInfo first = infos_[0];
  std::string cache_before = testing::ReadFileOrEmpty(cacheFile());

  // Unchanged: served from the cache, LastVerified as stored, the file not rewritten.
  scan();
  EXPECT_EQ(infos_[0], first);
  EXPECT_EQ(testing::ReadFileOrEmpty(cacheFile()), cache_before);

  // Changed in place and now broken: a warning, and the plugin is gone from the list.
  std::string broken = platformPackage("a", "A2");
  broken[broken.find("\"signature\": \"") + 14] ^= 1;
  install("a.tplugin", broken);
  std::string out;
  EXPECT_EQ(scan(&out), std::vector<std::string>{"b"});
  EXPECT_THAT(out, HasSubstr("Warning: failed to extract plugin a: "));

  // Valid again, then deleted: one plugin fewer, and a new one is picked up.
  install("a.tplugin", platformPackage("a", "A3"));
  EXPECT_EQ(scan(), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(platform::RemoveFile(dir_ + "/a.tplugin"));
  EXPECT_EQ(scan(), std::vector<std::string>{"b"});
  install("c.tplugin", platformPackage("c", "C"));
  EXPECT_EQ(scan(), (std::vector<std::string>{"b", "c"}));
}

// A removed package's entry is ignored by a reader at once, and gone from the file after the
// next scan, even when nothing else changed (each run would otherwise check it again).
TEST_F(ManagerTest, RemovedPackagesLoseTheirEntryAtTheNextScan) {
  install("a.tplugin", platformPackage("a", "A"));
  install("b.tplugin", platformPackage("b", "B"));
  scan();
  ASSERT_TRUE(platform::RemoveFile(dir_ + "/b.tplugin"));
  auto entries = ManifestCache(cacheFile()).Get(dir_);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
  EXPECT_EQ(scan(), std::vector<std::string>{"a"});
  auto kept = ParseCache(testing::ReadFileOrEmpty(cacheFile()));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 1u);
  EXPECT_TRUE(kept->contains("a"));
  // With every package gone, the entries go too.
  ASSERT_TRUE(platform::RemoveFile(dir_ + "/a.tplugin"));
  EXPECT_TRUE(scan().empty());
  EXPECT_EQ(ParseCache(testing::ReadFileOrEmpty(cacheFile()))->size(), 0u);
}

// A package whose recorded stamps still match is taken from its entry without being read: an
// entry made to claim another hash is believed. A file changed within the settle time records
// no stamps, so the next scan hashes it again and finds the claim false.
TEST_F(ManagerTest, MatchingStampsServeTheEntryWithoutHashing) {
  const std::string path = dir_ + "/a.tplugin";
  install("a.tplugin", platformPackage("a", "A"));
  const std::string real = trust::Sha256Hex(platformPackage("a", "A"));
  const std::string forged(64, '0');
  auto forge = [&] {
    std::string text = testing::ReadFileOrEmpty(cacheFile());
    for (size_t at; (at = text.find(real)) != std::string::npos;) text.replace(at, 64, forged);
    testing::WriteFileOrDie(cacheFile(), text);
  };

  scan();  // just written: younger than the settle time
  auto entries = ParseCache(testing::ReadFileOrEmpty(cacheFile()));
  ASSERT_TRUE(entries);
  EXPECT_FALSE(entries->at("a").file_stamp.has_value());
  forge();
  scan();
  EXPECT_EQ(infos_.at(0).file_hash, real);

  settle_ = std::chrono::nanoseconds(0);
  waitForNextTick(path);
  scan();  // the stamps are recorded now, with the hash checked once more
  entries = ParseCache(testing::ReadFileOrEmpty(cacheFile()));
  ASSERT_TRUE(entries);
  ASSERT_TRUE(entries->at("a").file_stamp.has_value());
  EXPECT_EQ(*entries->at("a").file_stamp, *platform::Stamp(path));
  forge();
  scan();
  EXPECT_EQ(infos_.at(0).file_hash, forged);
}

// Every way of changing a package moves at least one stamp (the status-change time cannot be
// set back), so each is hashed and verified again, even with its size and modification time
// restored.
TEST_F(ManagerTest, ChangedPackagesAreNoticedWhateverStampsAreRestored) {
  const std::string path = dir_ + "/a.tplugin";
  auto resigned = SampleManifest("a");
  resigned.version = "1.0.1";
  struct Case {
    const char* name;
    std::function<void()> change;
    bool same_size;
    const char* version;  // what the scan lists afterwards; null when it must warn
  };
  const Case cases[] = {
      {"rewritten in place", [&] { testing::WriteFileOrDie(path, platformPackage("a", "A2")); },
       true, "1.0.0"},
      {"re-signed in place",
       [&] {
         testing::WriteFileOrDie(
             path, MultiPlatformPackage({{std::string(version::PlatformKey()), "A1"}}, resigned));
       },
       true, "1.0.1"},
      {"replaced by rename",
       [&] {
         testing::WriteFileOrDie(path + ".new", platformPackage("a", "A3"));
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       true, "1.0.0"},
      {"one byte damaged",
       [&] {
         std::string text = testing::ReadFileOrEmpty(path);
         text[text.find("\"signature\": \"") + 14] ^= 1;
         testing::WriteFileOrDie(path, text);
       },
       true, nullptr},
      {"truncated", [&] { ASSERT_EQ(::truncate(path.c_str(), 100), 0); }, false, nullptr},
  };
  settle_ = std::chrono::nanoseconds(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install("a.tplugin", platformPackage("a", "A1"));
    waitForNextTick(path);
    scan();
    auto before = ParseCache(testing::ReadFileOrEmpty(cacheFile()));
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->at("a").file_stamp.has_value());
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);

    c.change();
    restoreMtime(path, old);
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    if (c.same_size) {
      EXPECT_EQ(now.st_size, old.st_size);
    }

    std::string out;
    auto names = scan(&out);
    if (c.version == nullptr) {
      EXPECT_TRUE(names.empty());
      EXPECT_THAT(out, HasSubstr("Warning: failed to extract plugin a: "));
    } else {
      ASSERT_EQ(names, std::vector<std::string>{"a"});
      EXPECT_EQ(infos_[0].version, c.version);
      EXPECT_EQ(infos_[0].file_hash, trust::Sha256Hex(testing::ReadFileOrEmpty(path)));
      EXPECT_NE(infos_[0].file_hash, before->at("a").file_hash);
    }
  }
}

TEST_F(ManagerTest, MalformedCacheIsTreatedAsEmpty) {
  install("a.tplugin", platformPackage("a", "A"));
  ASSERT_TRUE(platform::MkdirAll(home_ / ".torvane/cache"));
  // Wrong in two ways: the outer brace is not closed, and file_hash is a number.
  testing::WriteFileOrDie(cacheFile(), "{\"a\": {\"file_hash\": 5}");
  EXPECT_EQ(scan(), std::vector<std::string>{"a"});
  // Reading the file afresh shows that the scan replaced the damaged text with a valid cache.
  auto entries = ManifestCache(cacheFile()).Get(dir_);
  ASSERT_TRUE(entries) << entries.error().Message();
  EXPECT_EQ(entries->at("a").plugin_info.name, "a");
}

// A damaged entry of the scan cache (a value of the wrong type, a time that does not read, a
// rule it breaks) is dropped: its package is verified again in the same scan, silently, and its
// entry rewritten, while the intact entry still serves from the cache.
TEST_F(ManagerTest, DamagedCacheEntriesAreVerifiedAgainAndRewritten) {
  struct Case {
    const char* name;
    std::regex what;  // the first match is in the entry of "a", which sorts first
    const char* with;
  };
  const Case cases[] = {
      {"wrong type", std::regex(R"("IsCore": false)"), R"("IsCore": "no")"},
      {"bad time", std::regex(R"("InstalledAt": ")"), R"("InstalledAt": "yesterday )"},
      {"no name", std::regex(R"("Name": "a")"), R"("Name": "")"},
      {"no version", std::regex(R"("Version": "[^"]*")"), R"("Version": "")"},
      {"bad command word", std::regex(R"("name": "a")"), R"("name": "-a")"},
      {"bad stamp", std::regex(R"("cached_at")"), R"("file_stamp": {"size": "x"}, "cached_at")"},
  };
  install("a.tplugin", platformPackage("a", "A"));
  install("b.tplugin", platformPackage("b", "B"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::RemoveFile(cacheFile()) || !platform::PathExists(cacheFile()));
    scan();
    const PluginInfo b = infos_.at(1);
    std::string text = testing::ReadFileOrEmpty(cacheFile());
    std::string damaged =
        std::regex_replace(text, c.what, c.with, std::regex_constants::format_first_only);
    ASSERT_NE(damaged, text);
    testing::WriteFileOrDie(cacheFile(), damaged);

    std::string out;
    EXPECT_EQ(scan(&out), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(out, "");
    EXPECT_EQ(infos_.at(1), b) << "the intact entry was not served from the cache";
    auto entries = ParseCache(testing::ReadFileOrEmpty(cacheFile()));
    ASSERT_TRUE(entries) << entries.error().Message();
    ASSERT_TRUE(entries->contains("a"));
    EXPECT_EQ(entries->at("a").plugin_info, infos_.at(0));
  }
}

TEST_F(ManagerTest, BinaryAndHashForThePlatform) {
  std::string key(version::PlatformKey());
  install("multi.tplugin",
          MultiPlatformPackage({{key, "native"}, {"plan9-mips", "other"}}, SampleManifest("multi")));
  install("other.tplugin", MultiPlatformPackage({{"plan9-mips", "other"}}, SampleManifest("other")));
  install("single.tplugin", SinglePackage("one-for-all", SampleManifest("single")));
  auto legacy_with_map = SampleManifest("odd");
  legacy_with_map.payload_hash = {{"plan9-mips", trust::Sha256Hex("zzz")}};
  install("odd.tplugin", testing::SignExactly(legacy_with_map, {}, "payload"));
  PluginManager m(dir_);

  EXPECT_EQ(m.ExtractPluginBinary("multi")->bytes, "native");
  EXPECT_EQ(*m.GetPluginPayloadHash("multi"), trust::Sha256Hex("native"));
  EXPECT_EQ(m.ExtractPluginBinary("single")->bytes, "one-for-all");
  EXPECT_EQ(*m.GetPluginPayloadHash("single"), trust::Sha256Hex("one-for-all"));
  EXPECT_EQ(m.ExtractPluginBinary("other").error().Message(),
            "plugin other does not support platform " + key + " (available: [plan9-mips])");
  EXPECT_EQ(m.GetPluginPayloadHash("other").error().Message(),
            "no hash found for platform " + key);
  EXPECT_EQ(m.GetPluginPayloadHash("missing").error().Message(),
            "plugin file not found: " + dir_ + "/missing.tplugin");
  // An older-layout package with a hash map: the map decides, not the legacy hash.
  EXPECT_EQ(m.GetPluginPayloadHash("odd").error().Message(),
            "failed to extract plugin: payload hash verification failed: empty expected hash");
}

TEST_F(ManagerTest, ReReadsAPackageThatChangedSinceItWasVerified) {
  install("p.tplugin", platformPackage("p", "v1"));
  PluginManager m(dir_);
  // The same manager is asked again after the change, so a result it kept from this call would
  // show up as v1.
  EXPECT_EQ(m.ExtractPluginBinary("p")->bytes, "v1");
  std::string path = dir_ + "/p.tplugin";
  testing::WriteFileOrDie(path + ".new", platformPackage("p", "v2"));
  // The rename swaps in a complete new file at the same path. As v1 and v2 are equally long,
  // comparing payload sizes would not reveal the change.
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(m.ExtractPluginBinary("p")->bytes, "v2");
}

TEST_F(ManagerTest, PrefetchedPackagesServeOnlyTheFileTheyRead) {
  // Large enough to be worth a helper thread.
  const std::string big(kParallelThreshold, 'x');
  std::string path = dir_ + "/p.tplugin";
  install("p.tplugin", platformPackage("p", big + "v1"));
  {
    PluginManager m(dir_);
    m.Prefetch("p");
    m.Prefetch("absent");  // nothing to read: ignored
    ::testing::internal::CaptureStderr();
    auto found = m.ScanPlugins();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].file_hash, trust::Sha256Hex(platformPackage("p", big + "v1")));
    EXPECT_EQ(m.ExtractPluginBinary("p")->bytes, big + "v1");
  }
  {
    // Replaced after the prefetch read it: the run reads the new file.
    PluginManager m(dir_);
    m.Prefetch("p");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(m.ScanPlugins());  // waits for the prefetch
    ::testing::internal::GetCapturedStderr();
    testing::WriteFileOrDie(path + ".new", platformPackage("p", big + "v2"));
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    EXPECT_EQ(m.ExtractPluginBinary("p")->bytes, big + "v2");
  }
  {
    // A package that fails verification reports its own error, as without a prefetch.
    std::string broken = platformPackage("p", big + "v3");
    broken[broken.find("\"signature\": \"") + 14] ^= 1;
    install("p.tplugin", broken);
    PluginManager m(dir_);
    m.Prefetch("p");
    EXPECT_EQ(m.GetPluginPayloadHash("p").error().Message(),
              "failed to extract plugin: plugin signature verification failed (invalid or "
              "tampered package)");
  }
}

TEST_F(ManagerTest, ListPackageFilesTakesExactlyTheExtensionInByteOrder) {
  // Four of these names miss by letter case, a further suffix, an extra letter or the absent dot.
  // A name that consists of the extension alone does count.
  for (const char* name : {"b.tplugin", "a.tplugin", "B.tplugin", "c.TPLUGIN", "d.tplugin.bak",
                           "e.tplugins", "ftplugin", ".tplugin"}) {
    install(name, "");
  }
  ASSERT_TRUE(platform::MkdirAll(dir_ + "/sub.tplugin"));
  // The link leads to a directory but is expected with is_directory false: the flag describes the
  // entry itself, not its target.
  ASSERT_EQ(::symlink((dir_ + "/sub.tplugin").c_str(), (dir_ + "/link.tplugin").c_str()), 0);
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& f : ListPackageFiles(dir_)) got.emplace_back(f.path, f.is_directory);
  // Byte order puts the dot first and upper case before lower case, so B comes before a.
  std::vector<std::pair<std::string, bool>> want = {
      {dir_ + "/.tplugin", false},  {dir_ + "/B.tplugin", false},    {dir_ + "/a.tplugin", false},
      {dir_ + "/b.tplugin", false}, {dir_ + "/link.tplugin", false}, {dir_ + "/sub.tplugin", true}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(ListPackageFiles(dir_ + "/missing").empty());
  // A path that is a plain file gives an empty list, just as a missing one does.
  EXPECT_TRUE(ListPackageFiles(dir_ + "/a.tplugin").empty());
}

TEST(GetPluginsDir, CreatesTheDirectory) {
  testing::TempDir home;
  // This test does not use the fixture, so it saves and restores HOME itself.
  std::string old = platform::GetenvOr("HOME");
  setenv("HOME", home.path().c_str(), 1);
  auto dir = GetPluginsDir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, home / ".torvane/plugins");
  EXPECT_TRUE(platform::IsDirectory(*dir));
  // An empty HOME counts as no home; otherwise the plugins directory would end up under the root.
  setenv("HOME", "", 1);
  EXPECT_THAT(GetPluginsDir().error().Message(), ::testing::StartsWith("failed to get home directory: "));
  setenv("HOME", old.c_str(), 1);
}

}  // namespace
}  // namespace torvane::plugins
