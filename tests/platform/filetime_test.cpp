#include "platform/filetime.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/fs.hpp"
#include "support/process.hpp"

namespace torvane::platform {
namespace {

FileTime fromTimespec(const struct timespec& t) {
  return FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

// Files in a temporary directory whose modification time is set to a fixed moment, long ago.
class FileStampTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& data) {
    std::string path = dir_ / name;
    testing::WriteFileOrDie(path, data);
    struct timespec times[2] = {{978307200, 123456789}, {978307200, 123456789}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }
  testing::TempDir dir_;
};

TEST_F(FileStampTest, TellsTheTimesInodeDeviceAndSizeApart) {
  std::string path = write("f", "12345");
  auto stamp = Stamp(path);
  ASSERT_TRUE(stamp) << stamp.error().Message();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(stamp->mtime, fromTimespec(st.st_mtim));
  EXPECT_EQ(stamp->ctime, fromTimespec(st.st_ctim));
  // The change time is the moment of the last change, not the modification time set above.
  EXPECT_NE(stamp->ctime, stamp->mtime);
  EXPECT_EQ(stamp->inode, static_cast<unsigned long long>(st.st_ino));
  EXPECT_EQ(stamp->device, static_cast<unsigned long long>(st.st_dev));
  EXPECT_EQ(stamp->size, 5);
}

TEST_F(FileStampTest, AReplaceByRenameIsANewVersionEvenWithTheSameTimeAndSize) {
  std::string path = write("f", "12345");
  auto before = Stamp(path);
  ASSERT_TRUE(before);
  // Kept open, so that the new file cannot reuse the old inode number.
  FILE* held = std::fopen(path.c_str(), "r");
  ASSERT_NE(held, nullptr);
  std::string next = write("g", "54321");
  ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
  auto after = Stamp(path);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->mtime, before->mtime);
  EXPECT_EQ(after->size, before->size);
  EXPECT_NE(*after, *before);
  (void)std::fclose(held);
  auto gone = Stamp(next);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(Is(gone.error(), kNotExist));
}

}  // namespace
}  // namespace torvane::platform
