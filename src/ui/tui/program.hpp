// The Elm-style program loop: Init, then Update for every message and View after each batch.
//
// A model is a plain value with
//   Cmd Init() const;
//   Next<Model> Update(const Msg& msg) const;   // the next model and an optional command
//   std::string View() const;
#pragma once

#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "platform/terminal.hpp"
#include "ui/tui/msg.hpp"

namespace torvane::ui::tui {

struct ProgramOptions {
  bool alt_screen = false;  // full screen on the alternate screen, or drawn in place
  platform::StdStream in = platform::kStdin;
  platform::StdStream out = platform::kStdout;
};

// The terminal while a program runs: raw mode, the renderer and the key decoder.
class Terminal {
 public:
  static Result<std::unique_ptr<Terminal>> Open(const ProgramOptions& options);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  WindowSizeMsg Size() const { return size_; }
  // Waits for input or a resize and returns what arrived. End of input gives QuitMsg.
  Result<std::vector<Msg>> Read();
  Status Draw(std::string_view view);
  // Leaves the screen as the program's last frame left it and restores the terminal.
  Status Close();

 private:
  struct Impl;
  explicit Terminal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  WindowSizeMsg size_;
};

template <typename Model>
Result<Model> Run(Model model, const ProgramOptions& options = {}) {
  auto opened = Terminal::Open(options);
  if (!opened) return std::unexpected(opened.error());
  Terminal& term = **opened;

  std::deque<Msg> queue;
  auto run = [&](const Cmd& cmd) {
    if (!cmd) return;
    if (auto msg = cmd()) queue.push_back(std::move(*msg));
  };
  run(model.Init());
  queue.push_back(term.Size());

  while (true) {
    while (!queue.empty()) {
      Msg msg = std::move(queue.front());
      queue.pop_front();
      if (std::holds_alternative<QuitMsg>(msg)) {
        if (auto st = term.Draw(model.View()); !st) return std::unexpected(st.error());
        if (auto st = term.Close(); !st) return std::unexpected(st.error());
        return model;
      }
      auto next = model.Update(msg);
      model = std::move(next.first);
      run(next.second);
    }
    if (auto st = term.Draw(model.View()); !st) return std::unexpected(st.error());
    auto msgs = term.Read();
    if (!msgs) return std::unexpected(msgs.error());
    for (auto& m : *msgs) queue.push_back(std::move(m));
  }
}

}  // namespace torvane::ui::tui
