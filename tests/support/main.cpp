// Test programs' entry point: the tests run without a controlling terminal, as under CI, so that
// a prompt that falls back to the terminal never waits for the person who started the tests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

// A process group leader (a test started from an interactive shell) cannot leave its session:
// a child does it instead, and the leader passes on how the child ended.
void leaveControllingTerminal() {
  if (::setsid() >= 0) return;
  pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    ::setsid();
    return;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

int main(int argc, char** argv) {
  leaveControllingTerminal();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
