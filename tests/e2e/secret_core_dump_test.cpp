// Commands that hold key material or decrypted secrets keep them out of core dumps. Observed
// from outside on the running program while it waits with the store unlocked (or, for the
// set-up, before it has any key).
#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>

#include "platform/socket.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

// A run of the program whose standard input stays open until Finish.
class LiveRun {
 public:
  LiveRun(const std::string& home, const std::vector<std::string>& args) {
    TorvaneExec exec(home, args);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // As large a core limit as allowed, so that a zero is the program's own doing.
      struct rlimit limit {};
      ::getrlimit(RLIMIT_CORE, &limit);
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_CORE, &limit);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      exec.Exec();
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~LiveRun() {
    if (pid_ > 0 && !finished_) {
      ::kill(pid_, SIGKILL);
      Finish();
    }
  }

  pid_t pid() const { return pid_; }

  // Reads standard output until it holds `text`; false when the run ends first.
  bool WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out_ >= 0 && output_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      struct pollfd p = {out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<size_t>(n));
    }
    return out_ >= 0;
  }

  // Ends standard input and waits for the program; its exit status.
  int Finish() {
    finished_ = true;
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    in_ = out_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool finished_ = false;
  std::string output_;
};

// The soft and hard core file size limits of `pid`, as in "0 0". Of what
// platform::DisableCoreDumps sets, this is what another process can read reliably; the
// non-dumpable flag is set in the same call (see the platform test).
std::string coreLimits(pid_t pid) {
  std::string text = ReadFileOrEmpty(fmt::format("/proc/{}/limits", pid));
  size_t at = text.find("Max core file size");
  if (at == std::string::npos) return "?";
  std::istringstream line(text.substr(at + 18, text.find('\n', at) - at - 18));
  std::string soft, hard;
  line >> soft >> hard;
  return soft + " " + hard;
}

class SecretCoreDump : public ::testing::Test {
 protected:
  void SetUp() override {
    ok({"secret", "init", "--method", "age"});
    ok({"secret", "set", "mail", "--type", "smtp", "--host", "127.0.0.1", "--port", "1", "--user",
        "u@example.test", "--smtp-password", "secret-pw"});
  }
  void ok(const std::vector<std::string>& args) {
    auto r = RunTorvane(home_.path(), args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  TempDir home_;
};

TEST_F(SecretCoreDump, CommandsWaitingAtAPromptDumpNoCore) {
  TempDir fresh;
  struct Case {
    std::string home;
    std::vector<std::string> args;
    std::string prompt;
  } const cases[] = {
      {fresh.path(), {"secret", "init"}, "Enter choice [1-3]: "},
      {home_.path(), {"secret", "delete", "mail"}, "Delete secret 'mail'? [y/N]: "},
      {home_.path(), {"email", "send", "-i"}, "Select secret [1]: "},
  };
  for (const auto& c : cases) {
    LiveRun run(c.home, c.args);
    ASSERT_TRUE(run.WaitFor(c.prompt)) << c.args[1];
    EXPECT_EQ(coreLimits(run.pid()), "0 0") << c.args[0] << " " << c.args[1];
    run.Finish();
  }
}

// While it talks to the server, `email send` holds the SMTP password.
TEST_F(SecretCoreDump, EmailSendTalkingToTheServerDumpsNoCore) {
  platform::SocketHandle listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener.valid());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(
      ::bind(static_cast<int>(listener.native()), reinterpret_cast<sockaddr*>(&addr), sizeof addr),
      0);
  ASSERT_EQ(::listen(static_cast<int>(listener.native()), 1), 0);
  ASSERT_EQ(
      ::getsockname(static_cast<int>(listener.native()), reinterpret_cast<sockaddr*>(&addr), &len),
      0);
  ok({"secret", "set", "mail", "--type", "smtp", "--host", "127.0.0.1", "--port",
      std::to_string(ntohs(addr.sin_port)), "--user", "u@example.test", "--smtp-password",
      "secret-pw"});

  LiveRun run(home_.path(), {"email", "send", "--secret", "mail", "--to", "a@x.test", "--subject",
                             "s", "--body", "b"});
  struct pollfd p = {static_cast<int>(listener.native()), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 60'000), 1) << "the program never connected";
  sockaddr_in peer{};
  socklen_t peer_len = sizeof peer;
  platform::SocketHandle conn(::accept4(static_cast<int>(listener.native()),
                                        reinterpret_cast<sockaddr*>(&peer), &peer_len,
                                        SOCK_CLOEXEC));
  ASSERT_TRUE(conn.valid());
  // Connected, no greeting yet: the program waits with the credentials in memory.
  EXPECT_EQ(coreLimits(run.pid()), "0 0");
  conn = platform::SocketHandle();
  EXPECT_EQ(run.Finish(), 1);
}

}  // namespace
}  // namespace torvane::testing
