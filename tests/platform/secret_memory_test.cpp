#include "platform/secret_memory.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace torvane::platform {
namespace {

// Runs in a child process, since the change lasts for the rest of the process.
TEST(DisableCoreDumps, NonDumpableWithoutCoreLimit) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;  // as large as allowed, so that zero is not inherited
    ::setrlimit(RLIMIT_CORE, &limit);
    if (::prctl(PR_GET_DUMPABLE) != 1) ::_exit(10);
    if (!DisableCoreDumps()) ::_exit(11);
    if (::prctl(PR_GET_DUMPABLE) != 0) ::_exit(12);
    if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0) {
      ::_exit(13);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // 10: dumpable from the start; 11: the call failed; 12: still dumpable; 13: core limit.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace torvane::platform
