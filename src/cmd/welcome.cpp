#include "cmd/welcome.hpp"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <string_view>

#include "platform/fs.hpp"
#include "ui/logo.hpp"
#include "version/build_config.hpp"
#include "version/version.hpp"

namespace torvane::cmd {

namespace {

void printLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

bool isDirectoryEntry(const std::string& dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  std::string path = platform::JoinPath(dir, entry.d_name);
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string rootLongText() {
  return ui::GetWelcomeMessage() +
         "\n\n"
         "TORVANE is a secure and calm plugin manager for developers\n"
         "who value simplicity and security.\n"
         "\n"
         "Key Features:\n"
         "  • 🔒 Secure plugins: every package is signed and verified\n"
         "  • ⚡ Zero configuration\n"
         "  • 🎯 Simple and clean command-line interface\n"
         "  • 🌍 Multi-platform: macOS, Linux and Windows\n"
         "\n"
         "Visit: " +
         std::string(build::kWebsite);
}

int countPluginFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    // The extension runs from the last "."; ".tplugin" has no other dot, so a suffix test
    // is the same check.
    if (!name.ends_with(".tplugin")) continue;
    if (!isDirectoryEntry(dir, *entry)) ++count;
  }
  ::closedir(d);
  return count;
}

void showWelcome() {
  printLine(ui::GetWelcomeMessage());
  printLine("");

  auto home = platform::HomeDir();
  std::string dir = home ? platform::JoinPath(*home, ".torvane/plugins") : ".torvane/plugins";
  printLine(
      ui::RenderInfo(fmt::format("Version: {} | Plugins: {} | Platform: {}/{}", version::kVersion,
                                 countPluginFiles(dir), version::OS(), version::Arch())));
  printLine("");

  printLine(
      ui::RenderBox("Quick Commands:\n"
                    "  • torvane plugin scan     Scan for available plugins\n"
                    "  • torvane plugin list     List installed plugins\n"
                    "  • torvane --help          Show all commands"));
  printLine("");
  printLine(ui::GetSubtitle("Run 'torvane --help' for detailed information"));
}

}  // namespace torvane::cmd
