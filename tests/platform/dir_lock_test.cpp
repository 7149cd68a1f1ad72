#include "platform/dir_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/process.hpp"

namespace torvane::platform {
namespace {

using torvane::testing::TempDir;

// Whether another open file description could take the lock right now.
bool lockedElsewhere(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return taken;
}

TEST(DirLock, HeldUntilTheOutermostLockIsDropped) {
  TempDir dir;
  {
    auto outer = DirLock::Acquire(dir.path());
    ASSERT_TRUE(outer) << outer.error().Message();
    EXPECT_TRUE(lockedElsewhere(dir.path()));
    {
      // Taken again by the same run: at once, not after waiting for itself.
      auto inner = DirLock::Acquire(dir.path());
      ASSERT_TRUE(inner);
      DirLock moved = std::move(*inner);
    }
    EXPECT_TRUE(lockedElsewhere(dir.path()));
  }
  EXPECT_FALSE(lockedElsewhere(dir.path()));
  auto again = DirLock::Acquire(dir.path());
  ASSERT_TRUE(again);
  EXPECT_TRUE(lockedElsewhere(dir.path()));
}

TEST(DirLock, MissingDirectoryIsAnError) {
  TempDir dir;
  auto lock = DirLock::Acquire(dir / "absent");
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error().Message().find("absent"), std::string::npos);
}

}  // namespace
}  // namespace torvane::platform
