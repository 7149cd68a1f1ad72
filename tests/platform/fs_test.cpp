#include "platform/fs.hpp"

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
