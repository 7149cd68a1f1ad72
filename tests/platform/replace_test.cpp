/*
 * Checks that replacing a file swaps in the whole new content through a rename, with the temporary
 * copy at the target path plus ".tmp". The cases work on a path in a fresh directory and look at
 * what remains there: content, mode bits and leftover names. Failures are provoked with plain file
 * system state, such as a directory standing where a file has to go, and one case forks writers
 * that share the target and the temporary name.
 */
#include "platform/replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/fs.hpp"
#include "support/process.hpp"

namespace torvane::platform {
namespace {

using torvane::testing::ReadFileOrEmpty;
using torvane::testing::TempDir;
using torvane::testing::WriteFileOrDie;

TEST(ReplaceFile, WritesWithModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  std::string path = dir / "db";
  // The leftover is longer than "new", so a temporary file opened without truncation would carry
  // its old tail into the target.
  WriteFileOrDie(path + ".tmp", "stale leftover of a crash that is longer than the new data");
  ASSERT_TRUE(ReplaceFile(path, "new", platform::Protection::Private));
  EXPECT_EQ(ReadFileOrEmpty(path), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(ReplaceFile, RenameFailureIsMarkedAndKeepsTarget) {
  TempDir dir;
  std::string path = dir / "db";
  // A regular file cannot be renamed over a directory, so the temporary file is written normally
  // and the rename is the step that fails.
  std::filesystem::create_directories(path + "/inside");
  auto st = ReplaceFile(path, "x", platform::Protection::Private);
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), kRenameFailed));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_TRUE(std::filesystem::exists(path + "/inside"));

  // Here a directory occupies the temporary name itself, so the failure comes before the rename
  // and must not carry the rename mark.
  std::filesystem::create_directories(dir / "other.tmp/x");
  auto write_failed = ReplaceFile(dir / "other", "x", platform::Protection::Private);
  ASSERT_FALSE(write_failed);
  EXPECT_FALSE(Is(write_failed.error(), kRenameFailed));
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));
}

// Several processes replace the same file at once: every version read is one writer's
// whole content, never a mix, and the temporary file is gone at the end.
TEST(ReplaceFile, ConcurrentWritersNeverMixTheirBytes) {
  TempDir dir;
  std::string path = dir / "db";
  constexpr int kWriters = 4;
  constexpr int kRounds = 40;
  auto content = [](int writer, int round) {
    // Lengths run from 2000 bytes in round 0 to 2000 + 39 * 37 = 3443 in round 39. A writer
    // repeats a single letter, so two different letters in one read mean mixed content.
    return std::string(2000 + round * 37 % 5000, static_cast<char>('a' + writer));
  };
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int r = 0; r < kRounds; ++r) {
        // A child leaves through _exit, which skips the destructors and test framework teardown it
        // inherited from the parent.
        if (!ReplaceFile(path, content(w, r), platform::Protection::Private)) ::_exit(1);
      }
      ::_exit(0);
    }
    pids.push_back(pid);
  }
  int bad_reads = 0;
  for (int i = 0; i < 200; ++i) {
    std::string got = ReadFileOrEmpty(path);
    // No writer produces empty content, so an empty read is taken as the file not being there yet.
    if (got.empty()) continue;
    if (got.find_first_not_of(got[0]) != std::string::npos) ++bad_reads;
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(bad_reads, 0);
  std::string last = ReadFileOrEmpty(path);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporary) {
  testing::TempDir dir;
  std::string path = dir / "db";
  ASSERT_TRUE(ReplaceFile(path, "old", platform::Protection::Private));
  ASSERT_TRUE(ReplaceFile(path, "new content", platform::Protection::Private));
  EXPECT_EQ(*ReadFile(path), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Counting entries also catches a leftover under some name other than ".tmp".
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(ReplaceFile, IntoReadOnlyDirFailsAndKeepsOld) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  testing::TempDir dir;
  std::string path = dir / "db";
  ASSERT_TRUE(ReplaceFile(path, "old", platform::Protection::Shared));
  ::chmod(dir.path().c_str(), 0555);
  // Mode 0555 still allows lookups but no creating or renaming of entries, so the replacement has
  // no place to be staged.
  EXPECT_FALSE(ReplaceFile(path, "new", platform::Protection::Shared));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(*ReadFile(path), "old");
}

}  // namespace
}  // namespace torvane::platform
