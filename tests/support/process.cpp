/*
 * Starts programs for the tests, collects what they print and how they end, and supplies temporary
 * directories and whole-file reads and writes. RunTorvane puts together arguments and environment
 * and hands them to Run, which returns once both output streams close or the deadline passes.
 * Started keeps a child running instead: its output goes through one buffer that ReadLine takes
 * lines from and Finish empties. RunUntilSyscall needs a child started as traced, and shares the
 * record of whether the child was reaped with Finish and the destructor. TorvaneExec prepares its
 * arguments up front, leaving only the exec for later.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace torvane::testing {

TempDir::TempDir() {
  std::string tmpl = "/tmp/torvane-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer.
  char* p = ::mkdtemp(tmpl.data());
  if (p == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
  // The error_code forms are used so that a failed cleanup does not throw out of a destructor.
  std::error_code ec;
  // Make read-only test directories removable again.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a directory when it is incremented, which is after this chmod, so a
    // directory is opened up before its children are listed.
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

// Applied in layers: the inherited variables (or just PATH for a clean environment), then
// removals, then the caller's values. A name in both unset_env and env therefore ends up set.
static std::vector<std::string> buildEnv(const RunOptions& o) {
  std::map<std::string, std::string> env;
  if (o.clean_env) {
    if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  } else {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      // Splits at the first '=', as a value may contain more of them: "A=b=c" gives the name A and
      // the value "b=c".
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
  }
  for (const auto& name : o.unset_env) env.erase(name);
  for (const auto& [k, v] : o.env) env[k] = v;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult r;
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // Close-on-exec keeps the spare pipe ends out of the program, while the dup2 copies on 0, 1 and
  // 2 stay open. A child that kept the write end of its own input pipe would never see end of
  // file.
  if (::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC) || ::pipe2(in_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  auto env = buildEnv(options);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The pointer arrays refer into these strings, so both must stay unchanged until the exec. All
  // of it is built before the fork, leaving the child no memory to allocate.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  argp.reserve(args.size() + 1);
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    if (options.stdin_data) {
      ::dup2(in_pipe[0], 0);
    } else {
      int devnull = ::open("/dev/null", O_RDONLY);
      ::dup2(devnull, 0);
    }
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // A session of its own: no controlling terminal, so a prompt can never wait on the
    // terminal the tests were started from.
    ::setsid();
    // 126 means the working directory could not be entered, 127 below that the program could not
    // be started.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::close(in_pipe[0]);
  std::string in = options.stdin_data.value_or("");
  size_t in_off = 0;
  // With no input data the child reads /dev/null; with an empty string it gets a pipe that is
  // closed at once. Both give it an immediate end of file.
  if (!options.stdin_data || in.empty()) {
    ::close(in_pipe[1]);
    in_pipe[1] = -1;
  } else {
    ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  }
  (void)::signal(SIGPIPE, SIG_IGN);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool out_open = true, err_open = true;
  char buf[65536];
  // Ends when both outputs are closed, not when the child exits: a grandchild that still holds one
  // keeps the loop going until the deadline. Input and output are served together, since a child
  // blocked on a full output pipe would stop reading its input.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
    if (in_pipe[1] >= 0) { fds[n] = {in_pipe[1], POLLOUT, 0}; in_i = n++; }
    // Worked out afresh each round, so the timeout limits the whole run and not each wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      // The negative pid addresses the process group that setsid gave the child, so programs it
      // started are killed too.
      r.timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    if (::poll(fds, n, static_cast<int>(left)) < 0) continue;
    // A hang-up also leads to a read, because text may still be waiting in the pipe; only a read
    // of 0 or an error marks the stream closed.
    auto drain = [&](int i, int fd, std::string& dst, bool& open) {
      if (i >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got <= 0) open = false; else dst.append(buf, static_cast<size_t>(got));
      }
    };
    drain(out_i, out_pipe[0], r.out, out_open);
    drain(err_i, err_pipe[0], r.err, err_open);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in_pipe[1], in.data() + in_off, in.size() - in_off);
      if (w > 0) in_off += static_cast<size_t>(w);
      // Closing the pipe is what tells the child its input has ended. A write error, such as the
      // child having closed its input, ends the feeding too.
      if (w < 0 || in_off >= in.size()) { ::close(in_pipe[1]); in_pipe[1] = -1; }
    }
  }
  if (in_pipe[1] >= 0) ::close(in_pipe[1]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A death by signal is reported as shells do, as 128 plus its number: SIGKILL (9) gives 137.
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
  return r;
}

std::string TorvaneBin() {
#ifdef TORVANE_BIN
  return TORVANE_BIN;
#else
  return std::string(TORVANE_BINARY_DIR) + "/torvane";
#endif
}

static RunOptions torvaneOptions(const std::string& home, RunOptions options) {
  // emplace leaves a HOME that the caller set in place.
  options.env.emplace("HOME", home);
  // These are removed unless the caller set them, so the settings of whoever runs the tests cannot
  // change a result.
  for (const char* v : {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "TORVANE_MASTER_PASSWORD",
                        "TORVANE_REGISTRY_URL", "TORVANE_CREDITS_URL", "GOOS"}) {
    if (!options.env.contains(v)) options.unset_env.push_back(v);
  }
  return options;
}

RunResult RunTorvane(const std::string& home, const std::vector<std::string>& args,
                     RunOptions options) {
  // The words in `through` come first, so a wrapper such as strace becomes the program run and
  // torvane its argument.
  std::vector<std::string> argv = options.through;
  // LeakSanitizer cannot work under a tracer: a sanitized build would fail as it exits.
  if (!argv.empty() && argv.front().ends_with("/strace") && !options.env.contains("ASAN_OPTIONS")) {
    options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  }
  argv.push_back(TorvaneBin());
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, torvaneOptions(home, std::move(options)));
}

std::vector<std::string> TorvaneEnv(const std::string& home) {
  return buildEnv(torvaneOptions(home, {}));
}

Started::Started(const std::vector<std::string>& argv, const Options& options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // execve takes pointers to non-const characters, hence the copies. The child gets exactly the
  // environment listed in the options and inherits nothing.
  std::vector<std::string> args = argv, env = options.env;
  std::vector<char*> argp, envp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::setpgid(0, 0);
    // The child stops itself before the exec and waits there; RunUntilSyscall consumes this stop
    // first.
    if (options.traced) {
      ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      (void)::raise(SIGSTOP);
    }
    ::execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  ::close(fds[1]);
  out_ = fds[0];
}

Started::~Started() {
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  // A child already waited for must not be waited for again.
  if (!reaped_) ::waitpid(pid_, &wait_status_, 0);
  ::close(out_);
}

// Returns 1 when text was added, 0 at end of file, and -1 on an error or after 60 seconds without
// output.
int Started::fill() {
  pollfd p{out_, POLLIN, 0};
  if (::poll(&p, 1, 60000) <= 0) return -1;
  char chunk[4096];
  ssize_t n = ::read(out_, chunk, sizeof chunk);
  if (n < 0) return -1;
  buf_.append(chunk, static_cast<size_t>(n));
  return n > 0 ? 1 : 0;
}

// Returns "" for a blank line as well as at end of output or on a time-out. An unfinished last
// line stays in the buffer for Finish.
std::string Started::ReadLine() {
  for (;;) {
    if (auto line = TakeLine(buf_)) return *line;
    if (fill() <= 0) return "";
  }
}

// `rest` receives everything ReadLine has not taken. On -1 from a failed read it is left untouched
// and the child is not reaped.
int Started::Finish(std::string* rest) {
  for (int got = fill(); got != 0; got = fill()) {
    if (got < 0) return -1;
  }
  *rest = std::move(buf_);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  buf_.clear();
  if (!reaped_) {
    ::waitpid(pid_, &wait_status_, 0);
    reaped_ = true;
  }
  if (WIFEXITED(wait_status_)) return WEXITSTATUS(wait_status_);
  if (WIFSIGNALED(wait_status_)) return 128 + WTERMSIG(wait_status_);
  return -1;
}

// Runs `at_entry` while the child is stopped at its first call of `nr`, before the kernel carries
// it out, then detaches and lets it run on. False means that tracing failed or the child ended
// without making the call.
bool Started::RunUntilSyscall(long nr, const std::function<void()>& at_entry) {
  int st = 0;
  // First the stop the child made before its exec.
  if (::waitpid(pid_, &st, 0) != pid_ || !WIFSTOPPED(st)) return false;
  ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  int deliver = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, deliver) != 0) return false;
    deliver = 0;
    if (::waitpid(pid_, &st, 0) != pid_) return false;
    if (!WIFSTOPPED(st)) {
      // Keeps the status, which can be collected only once, for Finish and the destructor.
      reaped_ = true;
      wait_status_ = st;
      return false;
    }
    int sig = WSTOPSIG(st);
    // TRACESYSGOOD sets bit 0x80 on system call stops, so they read 0x85 and not the plain SIGTRAP
    // value 5.
    if (sig == (SIGTRAP | 0x80)) {
      struct __ptrace_syscall_info info {};
      ::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info);
      // The child stops both on entering and on leaving a call; only the entry counts.
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == static_cast<uint64_t>(nr)) {
        at_entry();
        return ::ptrace(PTRACE_DETACH, pid_, nullptr, 0) == 0;
      }
    } else if (sig != SIGTRAP) {
      deliver = sig;  // a real signal, passed on; SIGTRAP here is the exec event
    }
  }
}

TorvaneExec::TorvaneExec(const std::string& home, const std::vector<std::string>& args)
    : home_var_("HOME=" + home) {
  argv_.push_back(TorvaneBin());
  argv_.insert(argv_.end(), args.begin(), args.end());
  argp_.reserve(argv_.size() + 1);
  // Points into argv_'s own strings, so argv_ must not change after this.
  for (auto& a : argv_) argp_.push_back(a.data());
  argp_.push_back(nullptr);
  envp_ = {home_var_.data(), const_cast<char*>("NO_COLOR=1"), nullptr};
}

// Does not return. It makes only calls that are allowed after a fork in a process with several
// threads.
void TorvaneExec::Exec() {
  ::execve(argp_[0], argp_.data(), envp_.data());
  ::_exit(127);
}

// Without a newline the buffer is left alone, so more text can be appended. "a\nb" gives "a" and
// leaves "b"; a blank line gives an empty string, not nullopt.
std::optional<std::string> TakeLine(std::string& buf) {
  auto nl = buf.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  std::string line = buf.substr(0, nl);
  buf.erase(0, nl + 1);
  return line;
}

// A missing file and an empty one look the same to the caller.
std::string ReadFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileOrDie(const std::string& path, const std::string& data) {
  // Creates the parent directories first, so a test can write to a path whose directory is not
  // there yet.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) throw std::runtime_error("write failed: " + path);
}

}  // namespace torvane::testing
