// torvane-docs: writes the manual pages and the shell completion scripts of torvane into a
// directory, from the command trees themselves, so that they never drift from `--help`.
//   torvane-docs <dir>
//     -> <dir>/man1/*.1 (tplugin's page among them),
//     <dir>/completions/{torvane,_torvane,torvane.fish}
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/completion.hpp"
#include "cli/manpage.hpp"
#include "cmd/manual.hpp"
#include "cmd/root.hpp"
#include "commands.hpp"

namespace {

bool write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "torvane-docs: cannot write %s\n", file.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: torvane-docs <dir>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir / "man1", ec);
  fs::create_directories(dir / "completions", ec);

  auto root = torvane::cmd::NewRootCommand();
  // Texts that differ on a terminal (the banner) are written as a pipe would get them.
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) return 1;
  root->SetOut(sink);
  bool ok = true;
  // Pages of commands that no longer exist must not linger in the directory.
  for (const auto& entry : fs::directory_iterator(dir / "man1", ec)) fs::remove(entry.path(), ec);
  for (const auto& page : torvane::cli::ManPages(*root, torvane::cmd::manualOptions())) {
    ok = write(dir / "man1" / page.file, page.text) && ok;
  }
  auto tplugin = torvane::tplugin::NewTpluginCommand();
  auto page = torvane::cli::ProgramPage(*tplugin, {.source = torvane::cmd::manualOptions().source});
  ok = write(dir / "man1" / page.file, page.text) && ok;
  const std::string name = root->Name();
  ok = write(dir / "completions" / name, torvane::cli::BashScript(name, true)) && ok;
  ok = write(dir / "completions" / ("_" + name), torvane::cli::ZshScript(name, true)) && ok;
  ok = write(dir / "completions" / (name + ".fish"), torvane::cli::FishScript(name, true)) && ok;
  ok = std::fclose(sink) == 0 && ok;
  return ok ? 0 : 1;
}
