#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs.hpp"

namespace torvane::platform {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<UniqueFd> OpenReadOnly(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(SysError("open", path, errno));
  return UniqueFd(fd);
}

namespace {

// A script is run through its path: the kernel hands scripts run from a descriptor to the
// interpreter as /dev/fd/N, which a close-on-exec descriptor no longer names.
bool isScript(int fd) {
  char head[2] = {0, 0};
  return ::pread(fd, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!';
}

class IgnoreTerminalSignals {
 public:
  IgnoreTerminalSignals() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &int_);
    ::sigaction(SIGQUIT, &ign, &quit_);
  }
  ~IgnoreTerminalSignals() {
    ::sigaction(SIGINT, &int_, nullptr);
    ::sigaction(SIGQUIT, &quit_, nullptr);
  }

 private:
  struct sigaction int_ {};
  struct sigaction quit_ {};
};

// Kept apart so that no caller's variables live across vfork. The child only execs or records
// why it could not; vfork avoids copying the page tables of a parent that may have tens of
// megabytes mapped.
__attribute__((noinline)) pid_t spawnChild(int fd, const char* path, char* const* argv,
                                           bool by_path, volatile int* exec_errno) {
  // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.vfork): chosen on purpose, see above
  pid_t pid = ::vfork();  // cppcheck-suppress vforkCalled ; chosen on purpose, see above
  if (pid == 0) {
    if (by_path) {
      ::execve(path, argv, environ);
    } else {
      ::fexecve(fd, argv, environ);  // NOLINT(clang-analyzer-unix.Vfork): an exec, as execve
    }
    // The parent reads this once the child has gone: the usual vfork way to report exec errors.
    *exec_errno = errno;  // NOLINT(clang-analyzer-unix.Vfork)
    ::_exit(127);
  }
  return pid;
}

}  // namespace

Result<int> RunExecutable(const UniqueFd& fd, const std::string& path,
                          const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const bool by_path = isScript(fd.get());
  std::fflush(nullptr);

  volatile int exec_errno = 0;
  pid_t pid = spawnChild(fd.get(), path.c_str(), argv.data(), by_path, &exec_errno);
  if (pid < 0) return Fail(SysError("fork/exec", path, errno));

  IgnoreTerminalSignals ignore;
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) break;
    if (errno != EINTR) return Fail(SysError("wait", path, errno));
  }
  if (exec_errno != 0) return Fail(SysError("fork/exec", path, exec_errno));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

void ExitProcess(int status) {
  std::fflush(nullptr);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the main thread, after the helper threads have ended
  std::exit(status);
}

}  // namespace torvane::platform
