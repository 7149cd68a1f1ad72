// The `version` command: build information, the changelog and the website.
#include "version/version.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "cmd/welcome.hpp"
#include "ui/logo.hpp"
#include "version/build_config.hpp"
#include "platform/std_stream.hpp"

namespace torvane::cmd {

namespace {

// Holds only views and an initializer_list, so it owns no text. The static tables in
// printChangelog built from literals keep both the strings and the backing arrays alive; a Release
// filled from a temporary string or list would dangle.
struct Release {
  std::string_view heading;
  std::initializer_list<std::string_view> lines;
};

// Like the styles below, built on the first call and then returned by reference, so repeated calls
// share one object.
const ui::Style& versionTitleStyle() {
  static const ui::Style s = ui::Style().Bold().Foreground("#FFEAA7");
  return s;
}
const ui::Style& changelogTitleStyle() {
  static const ui::Style s = ui::Style().Foreground("#74B9FF");
  return s;
}
const ui::Style& releaseHeadingStyle() {
  static const ui::Style s = ui::Style().Bold().Foreground("#00CEC9");
  return s;
}
const ui::Style& releaseItemStyle() {
  static const ui::Style s = ui::Style().Foreground("#DFE6E9");
  return s;
}

// The write result is dropped, so a failed write neither stops the screen nor changes the
// command's status. Without a text it prints an empty line.
void println(std::FILE* out, std::string_view text = {}) {
  (void)platform::WriteStream(out, std::string(text) + "\n");
}

// Ends with an empty line, which separates a release from whatever is printed next; callers add
// none of their own.
void printRelease(std::FILE* out, const Release& r) {
  println(out, releaseHeadingStyle().Render(r.heading));
  println(out);
  for (auto line : r.lines) println(out, releaseItemStyle().Render(line));
  println(out);
}

// Compares whole strings, so both spellings of a version need their own entry: "v1.1.1" and
// "1.1.1" match, while "1.1.2" gives false and its changelog starts at v1.0.1.
bool showsRecentReleases(std::string_view version) {
  return version == "v1.1.1" || version == "1.1.1" || version == "dev";
}

}  // namespace

void printChangelog(std::FILE* out, std::string_view version) {
  static const Release kRecent[] = {
      {"⚡ v1.1.1 (15 Novembre 2025) - Performance Release",
       {"  Ottimizzazioni Performance:", "  ⚡ Lazy loading plugin - 99.5% più veloce per --version",
        "  💾 Cache manifest intelligente - 80% più veloce per plugin",
        "  🚀 Avvio istantaneo per comandi veloci",
        "  🧹 Pulizia progetto e rimozione file obsoleti"}},
      {"✨ v1.1.0 (Multi-Arch Plugin System)",
       {"  Nuove Funzionalità:", "  📦 Sistema plugin multi-arch (5 piattaforme in 1 file)",
        "  🔧 Tool packwright", "  ✅ Versioni plugin corrette da metadata.toml",
        "  🔍 Plugin fzf ora riconosciuto e funzionante"}},
  };
  // Shown for every version, after the recent releases if those are shown, so the output runs from
  // newest to oldest.
  static const Release kOlder[] = {
      {"🔧 v1.0.1 (6 Ottobre 2025)",
       {"  Bug Fixes e Miglioramenti:", "  ▸ Correzioni minori e ottimizzazioni"}},
      {"🎉 v1.0 (5 Ottobre 2025)",
       {"  Release Iniziale:", "  ▸ Firma digitale Ed25519 per verifica plugin",
        "  ▸ Crittografia AES-256-GCM per payload binari",
        "  ▸ 8 plugin disponibili (glow, xh, jq, yq, gdu, k9s, task, fzf)",
        "  ▸ Supporto multi-piattaforma (macOS, Linux, Windows)"}},
  };
  println(out, changelogTitleStyle().Render("📋 Changelog"));
  println(out);
  if (showsRecentReleases(version)) {
    for (const auto& r : kRecent) printRelease(out, r);
  }
  for (const auto& r : kOlder) printRelease(out, r);
}

void printChangelog(std::FILE* out) { printChangelog(out, version::kVersion); }

// The version block is built as one string first, because RenderBox draws its frame around the
// complete text.
void runVersion(std::FILE* out) {
  println(out);
  println(out, versionTitleStyle().Render("🦫 TORVANE Version Information"));
  println(out);
  // Labels are padded to 15 columns to line up the values: "Version:" has 8 characters and gets 7
  // spaces. The last row takes three arguments, label, system and architecture, joined as
  // "os/arch".
  std::string block = fmt::format(
      "{:<15}{}\n{:<15}{}\n{:<15}{}\n{:<15}{}\n{:<15}{}/{}", "Version:", version::kVersion,
      "Git Commit:", version::kCommit, "Build Date:", version::kBuildDate,
      "Compiler:", version::Toolchain(), "Platform:", version::OS(), version::Arch());
  println(out, ui::RenderBox(block));
  println(out);
  printChangelog(out);
  println(out, ui::RenderInfo(fmt::format("Visit {} for more information", build::kWebsite)));
  println(out);
  std::fflush(out);
}

namespace {

// The keys must stay in step with the field list given to addJsonFlag in NewVersionCommand, which
// describes this object to users.
json::Value versionJson() {
  return jsonObject({{"version", jsonText(version::kVersion)},
                     {"commit", jsonText(version::kCommit)},
                     {"build_date", jsonText(version::kBuildDate)},
                     {"compiler", jsonText(version::Toolchain())},
                     {"os", jsonText(version::OS())},
                     {"arch", jsonText(version::Arch())}});
}

}  // namespace

std::unique_ptr<cli::Command> NewVersionCommand() {
  auto c = std::make_unique<cli::Command>("version");
  c->short_text = "Show version information";
  c->long_text = "Display detailed version information about TORVANE";
  // Captures nothing and works on the command passed in, so it does not depend on the local
  // pointer `c`, which is gone by the time it runs.
  c->run = [](cli::Command& cmd, const cli::Args&) -> Status {
    // JSON replaces the whole screen, changelog included, so the output stays one parsable object.
    if (wantsJson(cmd)) {
      printJson(cmd.Out(), versionJson());
    } else {
      runVersion(cmd.Out());
    }
    return Ok();
  };
  addJsonFlag(*c, JsonShape::Object, "version, commit, build_date, compiler, os, arch");
  return c;
}

}  // namespace torvane::cmd
