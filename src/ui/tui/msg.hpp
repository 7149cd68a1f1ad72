// Messages and commands of the terminal-UI runtime.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace torvane::ui::tui {

// A key press, named like "q", "esc", "ctrl+c", "enter", "up", "down", "/", " ", "é".
struct KeyMsg {
  std::string key;
  const std::string& String() const { return key; }
};

// The terminal's size in cells: sent once at start and after every resize.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// Ends the program loop.
struct QuitMsg {};

using Msg = std::variant<KeyMsg, WindowSizeMsg, QuitMsg>;

// Work for the runtime to do after an update; it may produce one more message.
// An empty function means "nothing to do".
using Cmd = std::function<std::optional<Msg>()>;

inline Cmd Quit() {
  return [] { return std::optional<Msg>(QuitMsg{}); };
}

// Update results: the next model and an optional command.
template <typename Model>
using Next = std::pair<Model, Cmd>;

inline const KeyMsg* AsKey(const Msg& msg) { return std::get_if<KeyMsg>(&msg); }
inline const WindowSizeMsg* AsWindowSize(const Msg& msg) {
  return std::get_if<WindowSizeMsg>(&msg);
}

}  // namespace torvane::ui::tui
