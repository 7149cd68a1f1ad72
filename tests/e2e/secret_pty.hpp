// Runs a program on a pseudo-terminal and answers its prompts like a user at a keyboard.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace torvane::testing {

struct PtyStep {
  std::string expect;   // wait until the terminal shows this text
  std::string send;     // then type this
  bool secret = false;  // wait until echo is off before typing
};

// Which of the program's output streams is a pipe; the other one is the terminal.
enum class PtyPipe {
  Err,  // standard error (the default)
  Out,  // standard output, as in `program | tool` typed at a terminal
};

struct PtyResult {
  int status = -1;           // exit status, 128+signal, or -1 on a time-out
  std::string screen;        // everything written to the terminal
  std::string err;           // standard error when it is the pipe
  std::string out;           // standard output when it is the pipe
  bool script_done = false;  // every expected text appeared
};

namespace pty_detail {

inline std::vector<std::string> environment(const std::string& home,
                                            const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const char* v : {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "TORVANE_MASTER_PASSWORD"}) {
    vars.erase(v);
  }
  vars["HOME"] = home;
  vars["NO_COLOR"] = "1";  // the terminal is real, but the tests compare plain text
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

inline bool echoOff(int master) {
  struct termios mode {};
  return ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
}

}  // namespace pty_detail

inline PtyResult RunOnPty(const std::vector<std::string>& argv, const std::string& home,
                          const std::vector<PtyStep>& script,
                          const std::map<std::string, std::string>& env = {},
                          PtyPipe piped = PtyPipe::Err, int timeout_seconds = 60,
                          const std::optional<std::string>& piped_stdin = std::nullopt) {
  PtyResult r;
  auto vars = pty_detail::environment(home, env);
  std::vector<char*> envp;
  envp.reserve(vars.size() + 1);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  argp.reserve(args.size() + 1);
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return r;
  // With `piped_stdin`, standard input is a pipe holding it, as in `printf v | program`; the
  // terminal stays the controlling one.
  int in_ends[2] = {-1, -1};
  if (piped_stdin && ::pipe2(in_ends, O_CLOEXEC) != 0) return r;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    ::dup2(pipe_ends[1], piped == PtyPipe::Out ? 1 : 2);
    if (piped_stdin) ::dup2(in_ends[0], 0);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  if (piped_stdin) {
    ::close(in_ends[0]);
    (void)!::write(in_ends[1], piped_stdin->data(), piped_stdin->size());
    ::close(in_ends[1]);
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  size_t step = 0, matched_upto = 0;
  bool screen_open = true, err_open = true;
  char buf[4096];
  while (screen_open || err_open) {
    if (step < script.size()) {
      auto at = r.screen.find(script[step].expect, matched_upto);
      if (at != std::string::npos) {
        if (script[step].secret) {
          // The prompt is printed before echo goes off; typing earlier would echo.
          while (!pty_detail::echoOff(master) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }
        (void)!::write(master, script[step].send.data(), script[step].send.size());
        matched_upto = at + script[step].expect.size();
        ++step;
        continue;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2];
    int n = 0, screen_i = -1, err_i = -1;
    if (screen_open) fds[screen_i = n++] = {master, POLLIN, 0};
    if (err_open) fds[err_i = n++] = {pipe_ends[0], POLLIN, 0};
    if (::poll(fds, n, static_cast<int>(left)) < 0) continue;
    if (screen_i >= 0 && (fds[screen_i].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = ::read(master, buf, sizeof buf);
      if (got <= 0)
        screen_open = false;  // EIO once the child has closed the terminal
      else
        r.screen.append(buf, static_cast<size_t>(got));
    }
    if (err_i >= 0 && (fds[err_i].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = ::read(pipe_ends[0], buf, sizeof buf);
      if (got <= 0)
        err_open = false;
      else
        (piped == PtyPipe::Out ? r.out : r.err).append(buf, static_cast<size_t>(got));
    }
  }
  ::close(master);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (std::chrono::steady_clock::now() >= deadline) {
    r.status = -1;
  } else if (WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.status = 128 + WTERMSIG(status);
  }
  r.script_done = step == script.size();
  // The terminal turns "\n" into "\r\n"; tests compare the program's own text.
  std::string plain;
  for (char c : r.screen) {
    if (c != '\r') plain += c;
  }
  r.screen = std::move(plain);
  return r;
}

}  // namespace torvane::testing
