#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error_format.hpp"
#include "platform/errno_text.hpp"
#include "platform/fs.hpp"
#include "platform/keyring.hpp"

namespace torvane::platform {

namespace {

// The kernel hands a script started from a descriptor to its interpreter as /dev/fd/N, so for
// a script that descriptor has to stay open across the exec.
bool isScript(int fd) {
  char head[2] = {0, 0};
  return ::pread(fd, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!';
}

// The environment minus the variables named in `hidden` and those `added` sets, then `added`
// ("NAME=value" entries, which must outlive the result).
std::vector<char*> childEnvironment(const std::vector<std::string_view>& hidden,
                                    const std::vector<std::string>& added) {
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view name = nameOf(*e);
    bool replaced = std::any_of(added.begin(), added.end(),
                                [&](const std::string& a) { return nameOf(a) == name; });
    if (!replaced && std::find(hidden.begin(), hidden.end(), name) == hidden.end()) {
      env.push_back(*e);
    }
  }
  for (const auto& a : added) env.push_back(const_cast<char*>(a.c_str()));
  env.push_back(nullptr);
  return env;
}

// The child being waited for, read by the signal handler; 0 when there is none.
std::atomic<pid_t> g_child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// A file that must not outlive the run, and the signal that stopped the run, if any.
std::atomic<const char*> g_remove_on_stop{nullptr};
std::atomic<int> g_stopped_by{0};

constexpr std::array kForwarded = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Hang-up and termination end the run whoever sends them; an interrupt typed at the terminal
// (sent by the kernel) is the child's business, one sent by a process is not.
bool stopsTheRun(int sig, const siginfo_t* info) {
  return sig == SIGHUP || sig == SIGTERM || (sig == SIGINT && info->si_code <= 0);
}

// Signals raised by the terminal (sent by the kernel, to the whole foreground process group)
// already reach the child. Signals a process sent to torvane itself are passed on, so the
// child decides whether the run ends; the child's own signals are not echoed back to it.
void forwardSignal(int sig, siginfo_t* info, void* /*context*/) {
  int saved = errno;
  if (const char* path = g_remove_on_stop.load(); path != nullptr && stopsTheRun(sig, info)) {
    ::unlink(path);
    g_stopped_by.store(sig);
  }
  pid_t child = g_child.load(std::memory_order_relaxed);
  if (child > 0 && info->si_code <= 0 && info->si_pid != child) ::kill(child, sig);
  errno = saved;
}

// Ends this process by `sig` with its default action, as the sender asked.
[[noreturn]] void endBySignal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

// While the child runs, the forwarded signals go to it instead of ending torvane. They are
// blocked from before the child starts until the handlers are in place, and again from the
// moment the child has ended, so none is lost or sent to a reused process id. Signals that
// torvane was started ignoring (nohup, background jobs) stay ignored, as they are for the child.
class SignalForwarding {
 public:
  SignalForwarding() {
    sigemptyset(&blocked_);
    for (int sig : kForwarded) sigaddset(&blocked_, sig);
    ::pthread_sigmask(SIG_BLOCK, &blocked_, &mask_);
  }
  ~SignalForwarding() {
    ::pthread_sigmask(SIG_BLOCK, &blocked_, nullptr);
    g_child.store(0);
    for (size_t i = 0; i < kForwarded.size(); ++i) {
      if (installed_[i]) ::sigaction(kForwarded[i], &old_[i], nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  SignalForwarding(const SignalForwarding&) = delete;
  SignalForwarding& operator=(const SignalForwarding&) = delete;

  // The mask the child starts with: the one torvane had.
  const sigset_t& OriginalMask() const { return mask_; }

  void Start(pid_t child) {
    g_child.store(child);
    struct sigaction act {};
    act.sa_sigaction = forwardSignal;
    act.sa_flags = SA_SIGINFO | SA_RESTART;
    act.sa_mask = blocked_;
    for (size_t i = 0; i < kForwarded.size(); ++i) {
      ::sigaction(kForwarded[i], nullptr, &old_[i]);
      if (old_[i].sa_handler == SIG_IGN) continue;
      installed_[i] = ::sigaction(kForwarded[i], &act, nullptr) == 0;
    }
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  // From here on nothing is forwarded; signals wait until the destructor restores the mask.
  void Stop() {
    ::pthread_sigmask(SIG_BLOCK, &blocked_, nullptr);
    g_child.store(0);
  }

 private:
  sigset_t blocked_{};
  sigset_t mask_{};
  std::array<struct sigaction, kForwarded.size()> old_{};
  std::array<bool, kForwarded.size()> installed_{};
};

struct Spawn {
  int fd;  // the file to run; -1: run `path` instead
  const char* path;
  char* const* argv;
  char* const* envp;
  bool keep_fd;  // a script: the interpreter reads it through /dev/fd/N
  const sigset_t* mask;
};

// Why a child could not start, written by the child before it exits.
struct StartFailure {
  volatile int keyring_errno = 0;
  volatile int exec_errno = 0;
};

// Kept apart so that no caller's variables live across vfork. The child only adjusts its own
// descriptor table, signal mask and keyrings (all its own) and execs, or records why it could
// not; vfork avoids copying the page tables of a parent that may have tens of megabytes mapped.
// The exec goes through the descriptor that was checked: a file renamed over the path since
// then is not the one that runs. The child gets a session keyring of its own, so that it cannot
// read the file key an unlocked store keeps in this session's.
__attribute__((noinline)) pid_t spawnChild(const Spawn& s, StartFailure* failure) {
  // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.vfork): chosen on purpose, see above
  pid_t pid = ::vfork();  // cppcheck-suppress vforkCalled ; chosen on purpose, see above
  if (pid == 0) {
    // NOLINTBEGIN(clang-analyzer-unix.Vfork): system calls on the child's own tables, then exec
    if (int err = LeaveSessionKeyring(); err != 0) {
      failure->keyring_errno = err;
      ::_exit(127);
    }
    if (s.keep_fd) ::fcntl(s.fd, F_SETFD, 0);
    ::pthread_sigmask(SIG_SETMASK, s.mask, nullptr);
    if (s.fd >= 0) {
      ::execveat(s.fd, "", s.argv, s.envp, AT_EMPTY_PATH);
    } else {
      ::execve(s.path, s.argv, s.envp);
    }
    // The parent reads this once the child has gone: the usual vfork way to report exec errors.
    failure->exec_errno = errno;
    ::_exit(127);
    // NOLINTEND(clang-analyzer-unix.Vfork)
  }
  return pid;
}

// Waits until the child has ended without reaping it: until it is reaped its process id
// cannot be reused, so a signal forwarded meanwhile cannot reach another process.
Status waitForExit(pid_t pid, const std::string& path) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) return Ok();
    if (errno != EINTR) return Fail(SysError("wait", path, errno));
  }
}

// Runs the file open on `fd` (or, for -1, the file at `path`) with `argv` and `envp` and waits
// for it; see RunExecutable.
Result<int> runAndWait(int fd, const std::string& path, std::vector<char*>& argv,
                       std::vector<char*>& envp) {
  std::fflush(nullptr);
  SignalForwarding signals;
  StartFailure failure;
  Spawn spawn{
      fd, path.c_str(), argv.data(), envp.data(), fd >= 0 && isScript(fd), &signals.OriginalMask()};
  pid_t pid = spawnChild(spawn, &failure);
  if (pid < 0) return Fail(SysError("fork/exec", path, errno));
  signals.Start(pid);
  auto waited = waitForExit(pid, path);
  signals.Stop();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(SysError("wait", path, errno));
  }
  if (!waited) return Fail(waited.error());
  if (failure.keyring_errno != 0) {
    return Failf("fork/exec {}: cannot give it a session keyring of its own: {}", path,
                 ErrnoText(failure.keyring_errno));
  }
  if (failure.exec_errno != 0) return Fail(SysError("fork/exec", path, failure.exec_errno));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

// The first executable regular file named `program` in PATH (or `program` itself when it
// names a path).
Result<std::string> findProgram(const std::string& program) {
  if (program.empty()) return Fail("empty command name");
  if (program.find('/') != std::string::npos) return program;
  const std::string path_env = GetenvOr("PATH", "/usr/local/bin:/usr/bin:/bin");
  std::string_view path_list = path_env;
  for (;;) {
    size_t colon = path_list.find(':');
    std::string_view dir = path_list.substr(0, colon);
    std::string candidate = JoinPath(dir.empty() ? "." : dir, program);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    path_list.remove_prefix(colon + 1);
  }
  return Failf("{}: command not found", program);
}

// The argument vector `name args...` for exec, pointing into the given strings.
std::vector<char*> argvOf(const std::string& name, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

Result<int> RunExecutable(const UniqueFd& fd, const std::string& path,
                          const std::vector<std::string>& args,
                          const std::vector<std::string_view>& hidden_env,
                          const std::vector<std::string>& added_env) {
  std::vector<char*> argv = argvOf(path, args);
  std::vector<char*> envp = childEnvironment(hidden_env, added_env);
  return runAndWait(fd.native(), path, argv, envp);
}

Result<int> RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& added_env,
                       const std::vector<std::string_view>& hidden_env,
                       const std::string& remove_on_stop) {
  auto path = findProgram(program);
  if (!path) return Fail(path.error());
  std::vector<char*> argv = argvOf(program, args);
  std::vector<char*> envp = childEnvironment(hidden_env, added_env);
  if (!remove_on_stop.empty()) g_remove_on_stop.store(remove_on_stop.c_str());
  // By path, as a shell would: a script sees its own name, not a descriptor.
  auto status = runAndWait(-1, *path, argv, envp);
  g_remove_on_stop.store(nullptr);
  if (int sig = g_stopped_by.exchange(0); sig != 0) {
    // Again: the child may have written the file anew after the signal.
    ::unlink(remove_on_stop.c_str());
    endBySignal(sig);
  }
  return status;
}

}  // namespace torvane::platform
