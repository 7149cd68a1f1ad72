#include "ui/tui/program.hpp"

#include "platform/terminal.hpp"
#include "ui/tui/console_keys.hpp"
#include "ui/tui/keys.hpp"
#include "ui/tui/renderer.hpp"

namespace torvane::ui::tui {

namespace {
// How long an ESC may wait for the rest of an escape sequence before it counts alone.
constexpr int kEscapeWaitMs = 30;
}  // namespace

struct Terminal::Impl {
  ProgramOptions options;
  std::unique_ptr<platform::RawTerminal> raw;
  Renderer renderer;
  KeyDecoder keys;
  ConsoleKeyDecoder console_keys;
  bool closed = false;

  explicit Impl(const ProgramOptions& o) : options(o), renderer(o.alt_screen) {}
};

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Terminal::~Terminal() {
  if (!impl_->closed) (void)Close();
}

Result<std::unique_ptr<Terminal>> Terminal::Open(const ProgramOptions& options) {
  auto impl = std::make_unique<Impl>(options);
  auto size = platform::GetWindowSize(options.out);
  if (!size) return Wrap(size.error(), "failed to read the terminal size");
  auto raw = platform::RawTerminal::Open(options.in, options.out, impl->renderer.RestoreSequence());
  if (!raw) return Wrap(raw.error(), "failed to set up the terminal");
  impl->raw = std::move(*raw);
  impl->renderer.Resize(size->width, size->height);
  if (auto st = platform::WriteAll(options.out, impl->renderer.Start()); !st) {
    impl->raw->Restore();
    return Wrap(st.error(), "failed to set up the terminal");
  }
  std::unique_ptr<Terminal> term(new Terminal(std::move(impl)));
  term->size_ = WindowSizeMsg{size->width, size->height};
  return term;
}

Result<std::vector<Msg>> Terminal::Read() {
  std::vector<Msg> out;
  while (out.empty()) {
    auto ready = impl_->raw->Wait(impl_->keys.Pending() ? kEscapeWaitMs : -1);
    if (!ready) return Fail(ready.error());
    if (!ready->input && !ready->resize) {
      for (auto& k : impl_->keys.Take(true)) out.emplace_back(std::move(k));
      continue;
    }
    if (ready->resize) {
      impl_->raw->DrainResize();
      if (auto size = platform::GetWindowSize(impl_->options.out); size) {
        size_ = WindowSizeMsg{size->width, size->height};
        impl_->renderer.Resize(size->width, size->height);
        out.emplace_back(size_);
      }
    }
    if (ready->input && impl_->raw->GivesRecords()) {
      auto records = impl_->raw->ReadRecords();
      if (!records) {
        out.emplace_back(QuitMsg{});
        break;
      }
      for (const auto& record : *records) {
        for (auto& msg : impl_->console_keys.Feed(record)) {
          if (const auto* size = AsWindowSize(msg)) {
            size_ = *size;
            impl_->renderer.Resize(size->width, size->height);
          }
          out.push_back(std::move(msg));
        }
      }
      continue;
    }
    if (ready->input) {
      char buf[4096];
      auto got = platform::ReadSome(impl_->options.in, buf, sizeof(buf));
      if (!got || *got == 0) {
        out.emplace_back(QuitMsg{});
        break;
      }
      impl_->keys.Feed(std::string_view(buf, *got));
      for (auto& k : impl_->keys.Take(false)) out.emplace_back(std::move(k));
    }
  }
  return out;
}

Status Terminal::Draw(std::string_view view) {
  std::string bytes = impl_->renderer.Frame(view);
  if (bytes.empty()) return Ok();
  return platform::WriteAll(impl_->options.out, bytes);
}

Status Terminal::Close() {
  if (impl_->closed) return Ok();
  impl_->closed = true;
  Status st = platform::WriteAll(impl_->options.out, impl_->renderer.Finish());
  impl_->raw->Restore();
  return st;
}

}  // namespace torvane::ui::tui
