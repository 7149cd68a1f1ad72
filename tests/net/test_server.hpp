// Test helpers shared by the network, e-mail and end-to-end tests: local server processes
// on loopback and throw-away test certificates.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace torvane::testing {

// Debian's interpreter: it has python3-aiosmtpd, whatever python3 is first on PATH.
inline const char* kSystemPython = "/usr/bin/python3";

inline std::string NetScript(const std::string& name) {
  return std::string(TORVANE_SOURCE_DIR) + "/tests/net/" + name;
}
inline std::string EmailScript(const std::string& name) {
  return std::string(TORVANE_SOURCE_DIR) + "/tests/email/" + name;
}

// A server child process that prints "PORT <n>" first. Killed when dropped.
class ServerProcess {
 public:
  static std::unique_ptr<ServerProcess> Start(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      std::vector<char*> args;
      args.reserve(argv.size() + 1);
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    std::unique_ptr<ServerProcess> proc(new ServerProcess(pid, fds[0]));
    std::string line = proc->ReadLine(15000);
    if (line.rfind("PORT ", 0) != 0) {
      ADD_FAILURE() << "server did not start: " << argv[0] << " "
                    << (argv.size() > 1 ? argv[1] : "") << " said '" << line << "'";
      return nullptr;
    }
    proc->port_ = std::stoi(line.substr(5));
    return proc;
  }

  ~ServerProcess() {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    close(out_);
  }

  int port() const { return port_; }

  // Next line the server prints on standard output ("" on time-out or end).
  std::string ReadLine(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (auto line = TakeLine(buf_)) return *line;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      struct pollfd p {
        out_, POLLIN, 0
      };
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  ServerProcess(pid_t pid, int out) : pid_(pid), out_(out) {}
  pid_t pid_;
  int out_;
  int port_ = 0;
  std::string buf_;
};

// A loopback port that refuses connections: bound and never listening. The socket stays open
// until the test process ends: a released port could go to a server that another test starts
// meanwhile, and the "dead" address would answer.
inline int DeadPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  return ntohs(addr.sin_port);
}

// Writes the test CA and certificates (see tests/net/make_certs.sh) into `dir`.
inline void MakeTestCerts(const std::string& dir) {
  auto r = Run({"/bin/bash", NetScript("make_certs.sh"), dir});
  ASSERT_EQ(r.status, 0) << r.err;
}

// An HTTPS file server on loopback for `root`, with the test certificates written into `certs`
// (clients trust `<certs>/ca.pem`).
inline std::unique_ptr<ServerProcess> StartHttpsFileServer(const std::string& certs,
                                                           const std::string& root) {
  MakeTestCerts(certs);
  return ServerProcess::Start({kSystemPython, NetScript("http_server.py"), "--cert",
                               certs + "/localhost.pem", "--key", certs + "/localhost.key",
                               "--root", root});
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace torvane::testing
