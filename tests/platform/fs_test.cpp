#include "platform/fs.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace torvane::platform {
namespace {

TEST(Fs, ReadMissingFileIsNotExist) {
  testing::TempDir dir;
  auto r = ReadFile(dir / "missing");
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), kNotExist));
  EXPECT_NE(r.error().Message().find("missing"), std::string::npos);
}

TEST(Fs, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  testing::TempDir dir;
  std::string path = dir / "db";
  ASSERT_TRUE(WriteFileAtomic(path, "old", 0600));
  ASSERT_TRUE(WriteFileAtomic(path, "new content", 0600));
  EXPECT_EQ(*ReadFile(path), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(Fs, AtomicWriteIntoReadOnlyDirFailsAndKeepsOld) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  testing::TempDir dir;
  std::string path = dir / "db";
  ASSERT_TRUE(WriteFileAtomic(path, "old"));
  ::chmod(dir.path().c_str(), 0555);
  EXPECT_FALSE(WriteFileAtomic(path, "new"));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(*ReadFile(path), "old");
}

TEST(Fs, MkdirAllCreatesParentsWithMode) {
  testing::TempDir dir;
  std::string deep = dir / "a/b/c";
  ASSERT_TRUE(MkdirAll(deep, 0700));
  EXPECT_TRUE(IsDirectory(deep));
  ASSERT_TRUE(MkdirAll(deep, 0700));  // existing is fine
  testing::WriteFileOrDie(dir / "file", "x");
  EXPECT_FALSE(MkdirAll(dir / "file/sub"));
}

TEST(Fs, HomeDirRequiresNonEmptyHome) {
  std::string saved = GetenvOr("HOME");
  ::setenv("HOME", "", 1);
  auto r = HomeDir();
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), kHomeUnknown));
  ::setenv("HOME", "/x/y", 1);
  EXPECT_EQ(*HomeDir(), "/x/y");
  ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace torvane::platform
