// Turns successive views into the bytes that update the screen, line by line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::ui::tui {

class Renderer {
 public:
  // `alt_screen`: draw at the top of the alternate screen; otherwise draw in place, from the
  // cursor's line downwards.
  explicit Renderer(bool alt_screen) : alt_(alt_screen) {}

  // Sequence that prepares the screen (hides the cursor, enters the alternate screen).
  std::string Start() const;
  // Sequence that leaves the screen usable: the cursor below an inline frame and visible,
  // the alternate screen left.
  std::string Finish() const;
  // What Finish does when nothing about the frame is known (used from signal handlers).
  std::string RestoreSequence() const;

  // A new window size: lines are cut to the width, frames to the height, and the next
  // frame is drawn whole.
  void Resize(int width, int height);
  // Bytes that turn the last frame into `view`; only changed lines are written.
  std::string Frame(std::string_view view);

  const std::vector<std::string>& LastFrame() const { return last_; }

 private:
  std::vector<std::string> layout(std::string_view view) const;
  std::string frameAlt(const std::vector<std::string>& lines);
  std::string frameInline(const std::vector<std::string>& lines);

  bool alt_;
  int width_ = 0;
  int height_ = 0;
  bool repaint_ = true;
  std::vector<std::string> last_;
};

}  // namespace torvane::ui::tui
