// A real terminal for full-screen tests: one tmux server per object, one window.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace torvane::testing {

class Tmux {
 public:
  // Starts `command` (run by /bin/sh) in a detached window of width x height.
  Tmux(int width, int height, const std::string& command) {
    static std::atomic<int> counter{0};
    // cppcheck-suppress useInitializationList ; the name takes the counter's next value
    socket_ = "torvane-ui-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    ok_ = tmux({"new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height),
                "/bin/sh", "-c", command})
              .status == 0;
  }
  ~Tmux() {
    tmux({"kill-server"});
    // A server that ended with its last window can leave its socket file behind.
    const char* dir = std::getenv("TMUX_TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tmux-" +
                       std::to_string(::getuid()) + "/" + socket_;
    ::unlink(path.c_str());
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool Started() const { return ok_; }

  // The visible screen; with `escapes`, tmux's own rendering of colours and attributes.
  std::string Capture(bool escapes = false) {
    std::vector<std::string> args = {"capture-pane", "-p"};
    if (escapes) args.push_back("-e");
    return tmux(args).out;
  }
  // The screen with lines the terminal wrapped joined again: a line wider than the window
  // shows as one long line.
  std::string CaptureJoined() { return tmux({"capture-pane", "-p", "-J"}).out; }
  // tmux key names: "Down", "Enter", "Escape", "C-c", "q", "/".
  void Keys(const std::vector<std::string>& keys) {
    for (const auto& k : keys) tmux({"send-keys", k});
  }
  void Literal(const std::string& text) { tmux({"send-keys", "-l", text}); }
  // One key `count` times, in order.
  void Repeat(const std::string& key, int count) {
    tmux({"send-keys", "-N", std::to_string(count), key});
  }
  void Resize(int width, int height) {
    tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
  }
  // A tmux format such as "#{alternate_on}".
  std::string Display(const std::string& format) {
    std::string out = tmux({"display-message", "-p", format}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Polls the screen until `pred` holds; false after `timeout`.
  bool WaitFor(const std::function<bool(const std::string&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (pred(Capture())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
  }
  bool WaitFor(const std::string& needle,
               std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    return WaitFor([&](const std::string& s) { return s.find(needle) != std::string::npos; },
                   timeout);
  }

 private:
  RunResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket_, "-f", "/dev/null"});
    RunOptions o;
    o.timeout_seconds = 20;
    return testing::Run(args, o);
  }
  std::string socket_;
  bool ok_ = false;
};

}  // namespace torvane::testing
