#include "plugins/executable_cache.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "platform/fs.hpp"
#include "support/assert.hpp"
#include "support/process.hpp"
#include "trust/crypto.hpp"

namespace torvane::plugins {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kPayload = "#!/bin/sh\necho cached payload\n";

// The whole file open on `fd`, read through the descriptor (not the path).
std::string readAll(const platform::UniqueFd& fd) {
  std::string out;
  char buf[7];  // small, so that reads at growing offsets are exercised
  for (;;) {
    auto n = platform::ReadAt(fd, "fd", buf, sizeof buf, out.size());
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

class ExecutableCacheTest : public ::testing::Test {
 protected:
  // A verified binary; `known_hash` false drops the package's hash, so the cache has to hash
  // the file itself instead of comparing bytes.
  static PluginBinary binary(std::string_view bytes, bool known_hash = true) {
    return PluginBinary{.bytes = bytes,
                        .verified_hash = known_hash ? trust::Sha256Hex(bytes) : "",
                        .storage = nullptr};
  }

  testing::TempDir dir_;
  ExecutableCache cache_{dir_.path(), "torvane"};
  std::string path_ = dir_ / "demo";
  std::string hash_ = trust::Sha256Hex(kPayload);
};

// Whatever the cached path holds beforehand, the result is an open copy of exactly the payload,
// and only a copy that already matched is kept without rewriting.
TEST_F(ExecutableCacheTest, LeavesTheCheckedPayloadAtThePath) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the cached file's contents; none: no file
    bool known_hash;
    bool kept;  // the file already there is used as it is
  };
  std::string payload(kPayload);
  std::string tampered = payload;
  tampered[12] ^= 1;
  const Case cases[] = {
      {"miss", std::nullopt, true, false},
      {"hit", payload, true, true},
      {"hit, hashed", payload, false, true},
      {"tampered", tampered, true, false},
      {"tampered, hashed", tampered, false, false},
      {"longer", payload + "x", true, false},
      {"shorter", payload.substr(0, payload.size() - 1), true, false},
      {"empty", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    if (c.before) {
      ASSERT_TRUE(platform::WriteFile(path_, *c.before, platform::Protection::Executable));
    }
    ino_t before = inodeOf(path_);

    auto exe = cache_.Prepare("demo", hash_, binary(kPayload, c.known_hash));
    ASSERT_HAS_VALUE(exe);
    EXPECT_EQ(exe->path, path_);
    EXPECT_EQ(readAll(exe->fd), kPayload);
    EXPECT_EQ(platform::ReadFile(path_).value_or(""), kPayload);
    EXPECT_EQ(inodeOf(path_) == before, c.kept);
    EXPECT_EQ(modeOf(path_), 0755U);
    EXPECT_EQ(entries(dir_.path()), std::set<std::string>{"demo"});  // no staged leftovers
  }
}

// A payload that does not hash to the expected value never reaches the cached path, and an
// older copy there stays as it was.
TEST_F(ExecutableCacheTest, RefusesAPayloadWithTheWrongHash) {
  for (bool known_hash : {true, false}) {
    SCOPED_TRACE(known_hash ? "bytes compared" : "file hashed");
    std::filesystem::remove(path_);
    auto exe =
        cache_.Prepare("demo", trust::Sha256Hex("something else"), binary(kPayload, known_hash));
    ASSERT_FALSE(exe);
    EXPECT_THAT(exe.error().Message(), HasSubstr("cached binary hash mismatch"));
    EXPECT_TRUE(entries(dir_.path()).empty());

    ASSERT_TRUE(platform::WriteFile(path_, "old copy", platform::Protection::Executable));
    exe = cache_.Prepare("demo", trust::Sha256Hex("something else"), binary(kPayload, known_hash));
    ASSERT_FALSE(exe);
    EXPECT_EQ(platform::ReadFile(path_).value_or(""), "old copy");
    EXPECT_EQ(entries(dir_.path()), std::set<std::string>{"demo"});
  }
}

// Without a readable package a matching cached copy still runs; a stale one cannot be replaced.
TEST_F(ExecutableCacheTest, UsesAMatchingCopyWhenThePackageCannotBeRead) {
  Result<PluginBinary> unreadable = Fail("package damaged");
  auto missing = cache_.Prepare("demo", hash_, unreadable);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "failed to load plugin 'demo': package damaged");
  EXPECT_TRUE(entries(dir_.path()).empty());

  ASSERT_TRUE(platform::WriteFile(path_, std::string(kPayload), platform::Protection::Executable));
  auto hit = cache_.Prepare("demo", hash_, unreadable);
  ASSERT_HAS_VALUE(hit);
  EXPECT_EQ(readAll(hit->fd), kPayload);
}

// The descriptor is the file that was checked: a copy renamed over the path afterwards (as a
// concurrent run would) does not change what it reads.
TEST_F(ExecutableCacheTest, DescriptorKeepsTheCheckedFile) {
  auto exe = cache_.Prepare("demo", hash_, binary(kPayload));
  ASSERT_HAS_VALUE(exe);
  ASSERT_TRUE(platform::WriteFile(dir_ / "other", "replaced", platform::Protection::Executable));
  std::filesystem::rename(dir_ / "other", path_);
  EXPECT_EQ(readAll(exe->fd), kPayload);
}

TEST(ExecutableCachePathTest, NamesFollowTheInvocationName) {
  testing::TempDir dir;
  EXPECT_EQ(ExecutableCache(dir.path(), "/usr/bin/torvane").PathFor("demo"), dir / "demo");
  EXPECT_EQ(ExecutableCache(dir.path(), "C:/bin/torvane.exe").PathFor("demo"), dir / "demo.exe");
}

}  // namespace
}  // namespace torvane::plugins
