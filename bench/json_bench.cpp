// Parse of a 64 MiB package-like document (a manifest and five base64 executables):
// our reader against simdjson's DOM parser, plus the writer on the same tree.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <random>
#include <string>

#include "json/json.hpp"

namespace {

// Builds one large JSON document in memory and measures how fast it is parsed and written.
// packageText creates it with the project's own writer on first use and the benchmarks share that
// string, so the parsers read identical bytes. Fixed random seeds keep the text the same from run
// to run. Throughput counts the whole text, except in BM_WriteStringWarm, which counts one
// payload.
std::string base64Text(size_t bytes, uint32_t seed) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(seed);
  // Four characters for every whole three bytes, with no padding: the 10,066,329 bytes asked for
  // below give 13,421,772 characters.
  std::string out(bytes / 3 * 4, 'A');
  // The mask leaves an index from 0 to 63, so the array's terminating NUL at 64 is never picked.
  for (auto& c : out) c = kAlphabet[rng() & 63];
  return out;
}

const std::string& packageText() {
  // Built once, by the first caller. The benchmarks first ask for it before their timed loops, so
  // construction is not measured.
  static const std::string kText = [] {
    torvane::json::Value manifest = torvane::json::Value::Object();
    manifest.Set("name", torvane::json::Value::String("bench"));
    manifest.Set("version", torvane::json::Value::String("1.0.0"));
    manifest.Set("description", torvane::json::Value::String("A benchmark plugin \u00e9 <tool>"));
    manifest.Set("author", torvane::json::Value::String("Bench Author"));
    // Set and Append return references to the stored values, which are filled in place. Both
    // references are last used before the next Set on manifest.
    auto& commands = manifest.Set("commands", torvane::json::Value::Array());
    auto& cmd = commands.Append(torvane::json::Value::Object());
    cmd.Set("name", torvane::json::Value::String("bench"));
    cmd.Set("description", torvane::json::Value::String("Runs the benchmark"));
    cmd.Set("usage", torvane::json::Value::String("bench [args]"));
    manifest.Set("is_core", torvane::json::Value::Bool(false));
    manifest.Set("created_at", torvane::json::Value::String("2026-01-02T03:04:05.123+02:00"));
    torvane::json::Value package = torvane::json::Value::Object();
    package.Set("manifest", manifest);
    auto& payloads = package.Set("payloads", torvane::json::Value::Object());
    const char* keys[] = {"darwin-amd64", "darwin-arm64", "linux-amd64", "linux-arm64",
                          "windows-amd64"};
    uint32_t seed = 1;
    // Seeds 1 to 5 make the five payloads differ.
    for (const char* key : keys) payloads.Set(key, torvane::json::Value::String(base64Text(
                                                       (64u << 20) / 5 * 3 / 4, seed++)));
    package.Set("signature", torvane::json::Value::String(std::string(128, 'a')));
    return torvane::json::Write(package);
  }();
  return kText;
}

void BM_ParseOurs(benchmark::State& state) {
  const std::string& text = packageText();
  for (auto _ : state) {
    auto v = torvane::json::Parse(text);
    // Without this, a parse that gives up early would be reported as a very fast one.
    if (!v) state.SkipWithError(v.error().Message().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);

void BM_ParseSimdjson(benchmark::State& state) {
  // simdjson may read past the end of its input, so it needs a padded copy, made here outside the
  // timing.
  simdjson::padded_string padded(packageText());
  // Reused across iterations, so its buffers are normally allocated only once. Each parse
  // invalidates the elements of the one before.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * padded.size()));
}
BENCHMARK(BM_ParseSimdjson)->Unit(benchmark::kMillisecond);

// simdjson's On-Demand API only visits what it is asked for: here every payload's text.
void BM_ParseSimdjsonOnDemand(benchmark::State& state) {
  simdjson::padded_string padded(packageText());
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    // An On-Demand document is consumed front to back, so every iteration starts a new one.
    auto doc = parser.iterate(padded);
    size_t total = 0;
    for (auto field : doc["payloads"].get_object()) {
      std::string_view s = field.value().get_string();
      total += s.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * padded.size()));
}
BENCHMARK(BM_ParseSimdjsonOnDemand)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  auto v = torvane::json::Parse(packageText());
  for (auto _ : state) {
    // A new string each time, so allocating the output is part of this result.
    std::string out = torvane::json::Write(*v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packageText().size()));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

// The escaping loop alone: the output buffer is reused, so no fresh pages are touched.
void BM_WriteStringWarm(benchmark::State& state) {
  auto v = torvane::json::Parse(packageText());
  // This is a view, so v must stay alive while the loop runs.
  std::string_view payload = v->Find("payloads")->AsObject()[0].value.AsString();
  std::string out;
  // Room for the payload plus its two quotes.
  out.reserve(payload.size() + 2);
  for (auto _ : state) {
    out.clear();
    torvane::json::WriteString(out, payload);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_WriteStringWarm)->Unit(benchmark::kMillisecond);

}  // namespace
