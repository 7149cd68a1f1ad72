#include "ui/tui/renderer.hpp"

#include <fmt/format.h>

#include "ui/text.hpp"

namespace torvane::ui::tui {

namespace {
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kEnterAlt = "\x1b[?1049h";
constexpr std::string_view kLeaveAlt = "\x1b[?1049l";
constexpr std::string_view kEraseLineRight = "\x1b[K";
}  // namespace

std::string Renderer::Start() const {
  std::string out;
  if (alt_) out += fmt::format("{}\x1b[2J\x1b[H", kEnterAlt);
  out += kHideCursor;
  return out;
}

std::string Renderer::Finish() const {
  std::string out;
  if (alt_) {
    out += kLeaveAlt;
  } else if (!last_.empty()) {
    // The cursor rests on the frame's first line; leave it on the line after the frame.
    if (last_.size() > 1) out += fmt::format("\x1b[{}B", last_.size() - 1);
    out += "\r\n";
  }
  out += kShowCursor;
  return out;
}

std::string Renderer::RestoreSequence() const {
  return alt_ ? fmt::format("{}{}", kLeaveAlt, kShowCursor) : fmt::format("\r\n{}", kShowCursor);
}

void Renderer::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  repaint_ = true;
}

std::vector<std::string> Renderer::layout(std::string_view view) const {
  std::vector<std::string> lines = SplitLines(view);
  // A frame taller than the window keeps its top; the rest could not be reached anyway.
  if (height_ > 0 && lines.size() > static_cast<size_t>(height_)) {
    lines.resize(static_cast<size_t>(height_));
  }
  if (width_ > 0) {
    for (auto& l : lines) {
      if (DisplayWidth(l) > width_) l = CutToWidth(l, width_);
    }
  }
  return lines;
}

std::string Renderer::Frame(std::string_view view) {
  std::vector<std::string> lines = layout(view);
  std::string out = alt_ ? frameAlt(lines) : frameInline(lines);
  last_ = std::move(lines);
  repaint_ = false;
  return out;
}

std::string Renderer::frameAlt(const std::vector<std::string>& lines) {
  std::string out;
  if (repaint_) out += "\x1b[2J";
  size_t rows = std::max(lines.size(), last_.size());
  for (size_t i = 0; i < rows; ++i) {
    if (i < lines.size()) {
      bool had = i < last_.size();
      if (!repaint_ && had && last_[i] == lines[i]) continue;
      out += fmt::format("\x1b[{};1H{}{}", i + 1, lines[i], kEraseLineRight);
    } else if (!repaint_) {
      out += fmt::format("\x1b[{};1H\x1b[2K", i + 1);
    }
  }
  return out;
}

std::string Renderer::frameInline(const std::vector<std::string>& lines) {
  // The cursor rests at the start of the frame's first line between frames.
  std::string out;
  if (repaint_ && !last_.empty()) {
    // After a resize the terminal may have rewrapped the old frame; wipe from here down.
    out += "\r\x1b[J";
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    bool same = !repaint_ && i < last_.size() && last_[i] == lines[i];
    if (!same) out += fmt::format("\r{}{}", lines[i], kEraseLineRight);
  }
  if (lines.empty() && !last_.empty()) out += "\r\x1b[2K";
  size_t drawn = lines.empty() ? 1 : lines.size();
  for (size_t i = drawn; i < last_.size(); ++i) out += "\r\n\x1b[2K";
  size_t below = std::max(drawn, last_.size()) - 1;
  out += "\r";
  if (below > 0) out += fmt::format("\x1b[{}A", below);
  return out;
}

}  // namespace torvane::ui::tui
