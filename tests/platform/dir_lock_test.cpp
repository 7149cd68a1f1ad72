#include "platform/dir_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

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

// A lock another run keeps is waited for only so long: then the run says who is in the way.
TEST(DirLock, WaitsABoundedTimeForAnotherRun) {
  TempDir dir;
  int other = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  auto busy = DirLock::Acquire(dir.path(), std::chrono::milliseconds(30));
  ASSERT_FALSE(busy);
  EXPECT_TRUE(Is(busy.error(), kLockBusy)) << busy.error().Message();
  EXPECT_NE(busy.error().Message().find(dir.path()), std::string::npos);
  // Released while a run waits: that run gets it.
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(other);
  });
  auto waited = DirLock::Acquire(dir.path(), std::chrono::seconds(30));
  release.join();
  ASSERT_TRUE(waited) << waited.error().Message();
  EXPECT_TRUE(lockedElsewhere(dir.path()));
}

}  // namespace
}  // namespace torvane::platform
