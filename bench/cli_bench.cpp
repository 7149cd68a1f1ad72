// Cost of the command framework on every run: building a tree the size of the program's,
// dispatching `--version` and a flag-heavy command, rendering help, aligning a table.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "cli/command.hpp"
#include "cli/tabwriter.hpp"

namespace torvane::cli {
namespace {

// The dispatch and help benchmarks build a fresh command tree in every iteration, so their times
// include construction, and BM_BuildTree measures that share alone. Each tree writes to one shared
// /dev/null stream, which keeps terminal speed out of the numbers. The table benchmark needs no
// tree: it prepares its text once and times only the writer.
Status nothing(Command&, const Args&) { return Ok(); }

// Eight groups of four commands with a few flags each (the program has about thirty).
std::unique_ptr<Command> buildTree(std::FILE* sink) {
  auto root = std::make_unique<Command>("torvane");
  root->short_text = "Secure plugin manager for developers";
  root->version = "1.3.0";
  root->run = nothing;
  root->SetOut(sink);
  root->SetErr(sink);
  for (int g = 0; g < 8; ++g) {
    // Add takes ownership and returns a reference to the stored command, so the group can still be
    // filled after the move.
    auto& group = root->Add(std::make_unique<Command>("group" + std::to_string(g)));
    group.short_text = "A command group";
    for (int c = 0; c < 4; ++c) {
      auto& cmd = group.Add(std::make_unique<Command>("cmd" + std::to_string(c) + " <name>"));
      cmd.short_text = "A command";
      cmd.args = ExactArgs(1);
      cmd.run = nothing;
      cmd.Flags().String("type", "t", "generic", "secret type");
      cmd.Flags().Bool("force", "f", false, "overwrite");
      cmd.Flags().StringSlice("tags", "", {}, "tags");
      cmd.Flags().Int("port", "p", 587, "port");
    }
  }
  return root;
}

std::FILE* devNull() {
  // Opened on the first call and kept for the whole process, so later iterations don't pay for
  // fopen.
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

void BM_BuildTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(buildTree(devNull()));
}
BENCHMARK(BM_BuildTree);

void BM_ExecuteVersion(benchmark::State& state) {
  for (auto _ : state) {
    auto root = buildTree(devNull());
    benchmark::DoNotOptimize(root->Execute({"--version"}));
  }
}
BENCHMARK(BM_ExecuteVersion);

void BM_ExecuteWithFlags(benchmark::State& state) {
  // Covers several flag spellings: a value joined by "=", a switch without a value, and values in
  // the next word. The comma inside the quotes matters: a plain split of the tags at commas would
  // give three pieces instead of two.
  const Args args = {"group7", "cmd3",      "name", "--type=smtp", "-f",
                     "--tags", "a,\"b,c\"", "-p",   "2525"};
  for (auto _ : state) {
    auto root = buildTree(devNull());
    benchmark::DoNotOptimize(root->Execute(args));
  }
}
BENCHMARK(BM_ExecuteWithFlags);

void BM_RootHelp(benchmark::State& state) {
  for (auto _ : state) {
    auto root = buildTree(devNull());
    benchmark::DoNotOptimize(root->Execute({"--help"}));
  }
}
BENCHMARK(BM_RootHelp);

void BM_TabWriter1000Rows(benchmark::State& state) {
  std::string text = "NAME\tTYPE\tTAGS\tDESCRIPTION\n";
  for (int i = 0; i < 1000; ++i) {
    text += "secret-" + std::to_string(i) + "\tsmtp\tmail,work\tSMTP credentials number " +
            std::to_string(i) + "\n";
  }
  for (auto _ : state) {
    // A new writer each time, so no rows carry over between iterations.
    TabWriter tw(3);
    tw.Write(text);
    benchmark::DoNotOptimize(tw.Flush());
  }
}
BENCHMARK(BM_TabWriter1000Rows);

}  // namespace
}  // namespace torvane::cli
