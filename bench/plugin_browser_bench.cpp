// One keypress in the plugin browser with 1,000 plugins: Update, View and the screen diff.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/plugin_views.hpp"
#include "ui/style.hpp"
#include "ui/tui/renderer.hpp"

namespace {

using torvane::cmd::PluginBrowserModel;
using torvane::ui::tui::KeyMsg;

std::vector<torvane::plugins::PluginInfo> thousandPlugins() {
  std::vector<torvane::plugins::PluginInfo> list;
  for (int i = 0; i < 1000; ++i) {
    torvane::plugins::PluginInfo p;
    p.name = fmt::format("plugin-{:04d}", i);
    p.version = "1.0.0";
    p.author = "Bench";
    p.description = fmt::format("Description of plugin number {} with some words in it", i);
    list.push_back(std::move(p));
  }
  return list;
}

struct Fixture {
  torvane::plugins::PluginManager manager{"/nonexistent"};
  PluginBrowserModel model;
  torvane::ui::tui::Renderer renderer{true};

  Fixture() : model(torvane::cmd::newPluginBrowserModel(manager, thousandPlugins())) {
    torvane::ui::SetOutputProfile(torvane::ui::ColorProfile::TrueColor);
    model = model.Update(torvane::ui::tui::WindowSizeMsg{120, 40}).first;
    renderer.Resize(120, 40);
    renderer.Frame(model.View());
  }
  size_t press(const std::string& key) {
    model = model.Update(KeyMsg{key}).first;
    return renderer.Frame(model.View()).size();
  }
};

// Moving the cursor, crossing a page boundary now and then.
void BM_BrowserCursorKey(benchmark::State& state) {
  Fixture f;
  int step = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.press(step++ % 40 < 20 ? "down" : "up"));
  }
}
BENCHMARK(BM_BrowserCursorKey)->Unit(benchmark::kMicrosecond);

// Typing into the filter: every key re-matches all 1,000 names.
void BM_BrowserFilterKey(benchmark::State& state) {
  Fixture f;
  f.press("/");
  int step = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.press(step++ % 2 == 0 ? "7" : "backspace"));
  }
}
BENCHMARK(BM_BrowserFilterKey)->Unit(benchmark::kMicrosecond);

// Jumping to the last page and back.
void BM_BrowserEndHome(benchmark::State& state) {
  Fixture f;
  int step = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.press(step++ % 2 == 0 ? "end" : "home"));
}
BENCHMARK(BM_BrowserEndHome)->Unit(benchmark::kMicrosecond);

}  // namespace
