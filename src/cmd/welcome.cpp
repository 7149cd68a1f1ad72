/*
 * Builds the root command's help text and prints the welcome screen. The screen is written from
 * top to bottom: banner, a status line with version, plugin count and platform, a box of common
 * commands and a closing hint. The plugin count comes from a directory listing made at each call,
 * so nothing is cached between calls.
 */
#include "cmd/welcome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/data_dir.hpp"
#include "platform/fs.hpp"
#include "plugins/manager.hpp"
#include "ui/logo.hpp"
#include "version/build_config.hpp"
#include "version/version.hpp"
#include "platform/std_stream.hpp"

namespace torvane::cmd {

// Both branches must be std::string, hence the explicit empty one: the literals that follow are
// then appended to a string.
std::string rootLongText(bool banner) {
  return (banner ? ui::GetWelcomeMessage() + "\n\n" : std::string()) +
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
  // Packages are only counted, never opened: the welcome screen must stay instant.
  auto files = plugins::ListPackageFiles(dir);
  // Entries flagged as directories are left out, so two package files and one directory with a
  // matching name count as 2.
  return static_cast<int>(
      std::count_if(files.begin(), files.end(), [](const auto& f) { return !f.is_directory; }));
}

void showWelcome(std::FILE* out) {
  // Write errors are ignored here, so the screen carries on after a failed line.
  auto print_line = [out](std::string_view text) {
    (void)platform::WriteStream(out, std::string(text) + "\n");
  };
  print_line(ui::GetWelcomeMessage());
  print_line("");

  // An unknown home directory is not an error for this screen: an empty string takes its place and
  // the remaining lines are still printed.
  auto home = platform::HomeDir();
  std::string dir = data_dir::PluginsDir(home ? *home : std::string());
  print_line(
      ui::RenderInfo(fmt::format("Version: {} | Plugins: {} | Platform: {}/{}", version::kVersion,
                                 countPluginFiles(dir), version::OS(), version::Arch())));
  print_line("");

  print_line(
      ui::RenderBox("Quick Commands:\n"
                    "  • torvane plugin scan     Scan for available plugins\n"
                    "  • torvane plugin list     List installed plugins\n"
                    "  • torvane --help          Show all commands"));
  print_line("");
  print_line(ui::GetSubtitle("Run 'torvane --help' for detailed information"));
}

}  // namespace torvane::cmd
