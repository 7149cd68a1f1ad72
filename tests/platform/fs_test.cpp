#include "platform/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "support/process.hpp"

namespace torvane::platform {
namespace {

TEST(Fs, ReadMissingFileIsNotExist) {
  testing::TempDir dir;
  auto r = ReadFile(dir / "missing");
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), kNotExist));
  // The message has to name the path, since the error kind alone does not say which file was
  // absent.
  EXPECT_NE(r.error().Message().find("missing"), std::string::npos);
}

// Up to the limit a file reads whole; past it the read stops.
TEST(Fs, ReadFileAtMostStopsAtTheLimit) {
  testing::TempDir dir;
  testing::WriteFileOrDie(dir / "ten", "0123456789");
  EXPECT_EQ(ReadFileAtMost(dir / "ten", 10).value_or("?"), "0123456789");
  auto r = ReadFileAtMost(dir / "ten", 9);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), kTooLarge)) << r.error().Message();
  EXPECT_EQ(r.error().Message(), "read " + (dir / "ten") + ": file too large");
  auto missing = ReadFileAtMost(dir / "missing", 9);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(Is(missing.error(), kNotExist));
}

// Only regular files are read: a device that never ends (/dev/zero), one that looks empty
// (/dev/null) or a FIFO whose writer never comes is refused at once, also through a link.
TEST(Fs, ReadsOnlyRegularFiles) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
  // Should the open wait for a writer after all, this one lets it go on so the test fails.
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (int i = 0; i < 500 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    int fd = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  for (const std::string& path : {dir / "fifo", dir / "zero", std::string("/dev/null")}) {
    auto r = ReadFile(path);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(Is(r.error(), kNotRegular)) << r.error().Message();
    EXPECT_EQ(r.error().Message(), "read " + path + ": not a regular file");
  }
  done = true;
  writer.join();
  auto dir_read = ReadFile(dir.path());
  ASSERT_FALSE(dir_read);
  EXPECT_EQ(dir_read.error().Message(), "read " + dir.path() + ": Is a directory");
}

TEST(Fs, MkdirAllCreatesParentsWithMode) {
  testing::TempDir dir;
  std::string deep = dir / "a/b/c";
  ASSERT_TRUE(MkdirAll(deep, platform::Protection::Private));
  EXPECT_TRUE(IsDirectory(deep));
  ASSERT_TRUE(MkdirAll(deep, platform::Protection::Private));  // existing is fine
  testing::WriteFileOrDie(dir / "file", "x");
  EXPECT_FALSE(MkdirAll(dir / "file/sub"));
}

TEST(Fs, ReadDirGivesEachEntryItsOwnType) {
  testing::TempDir dir;
  testing::WriteFileOrDie(dir / "file", "x");
  ASSERT_TRUE(MkdirAll(dir / "sub/inner"));
  // The target is a real directory, so a type lookup that followed links would report true here.
  ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "link-to-dir").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
  auto entries = ReadDir(dir.path());
  ASSERT_TRUE(entries) << entries.error().Message();
  std::map<std::string, bool> got;
  for (const auto& e : *entries) got[e.name] = e.is_directory;
  // Only the directory itself is one: links are entries of their own, and "." and ".." and
  // what lies below "sub" are not listed.
  std::map<std::string, bool> want = {
      {"file", false}, {"sub", true}, {"link-to-dir", false}, {"dangling", false}};
  EXPECT_EQ(got, want);
}

TEST(Fs, ReadDirOfWhatIsNoDirectoryFails) {
  testing::TempDir dir;
  auto missing = ReadDir(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(Is(missing.error(), kNotExist));
  // The whole text is fixed: the operation, the path, then the system's wording.
  EXPECT_EQ(missing.error().Message(), "open " + (dir / "missing") + ": No such file or directory");
  testing::WriteFileOrDie(dir / "file", "x");
  auto file = ReadDir(dir / "file");
  ASSERT_FALSE(file);
  // A path that exists but has the wrong type must not look like an absent one to callers that
  // tolerate absence.
  EXPECT_FALSE(Is(file.error(), kNotExist));
}

TEST(Fs, HomeDirRequiresNonEmptyHome) {
  std::string saved = GetenvOr("HOME");
  ::setenv("HOME", "", 1);
  auto r = HomeDir();
  ASSERT_FALSE(r);
  // An empty HOME counts as unknown; used as a prefix, it would turn home paths into paths from
  // the root.
  EXPECT_TRUE(Is(r.error(), kHomeUnknown));
  ::setenv("HOME", "/x/y", 1);
  EXPECT_EQ(*HomeDir(), "/x/y");
  ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace torvane::platform
