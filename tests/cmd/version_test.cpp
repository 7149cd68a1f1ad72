/*
 * Captures what printChangelog writes for a given build version and compares it with the expected
 * text. One test pins the plain text and which versions get the recent releases, the other pins
 * the colour escapes. Both depend on the output profile, which they share, so each sets the one it
 * needs before printing.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cli/cli_fixture.hpp"
#include "cmd/welcome.hpp"
#include "ui/style.hpp"

namespace torvane::cmd {
namespace {

// The changelog of a build of `version`, as written to a stream.
std::string changelogOf(std::string_view version) {
  cli::testing::Capture out;
  printChangelog(out.file(), version);
  return out.Text();
}

TEST(Changelog, RecentReleasesOnlyForTheirOwnBuilds) {
  ui::SetOutputProfile(ui::ColorProfile::Ascii);
  const std::string older =
      "🔧 v1.0.1 (6 Ottobre 2025)\n\n"
      "  Bug Fixes e Miglioramenti:\n"
      "  ▸ Correzioni minori e ottimizzazioni\n\n"
      "🎉 v1.0 (5 Ottobre 2025)\n\n"
      "  Release Iniziale:\n"
      "  ▸ Firma digitale Ed25519 per verifica plugin\n"
      "  ▸ Crittografia AES-256-GCM per payload binari\n"
      "  ▸ 8 plugin disponibili (glow, xh, jq, yq, gdu, k9s, task, fzf)\n"
      "  ▸ Supporto multi-piattaforma (macOS, Linux, Windows)\n\n";
  const std::string recent =
      "⚡ v1.1.1 (15 Novembre 2025) - Performance Release\n\n"
      "  Ottimizzazioni Performance:\n"
      "  ⚡ Lazy loading plugin - 99.5% più veloce per --version\n"
      "  💾 Cache manifest intelligente - 80% più veloce per plugin\n"
      "  🚀 Avvio istantaneo per comandi veloci\n"
      "  🧹 Pulizia progetto e rimozione file obsoleti\n\n"
      "✨ v1.1.0 (Multi-Arch Plugin System)\n\n"
      "  Nuove Funzionalità:\n"
      "  📦 Sistema plugin multi-arch (5 piattaforme in 1 file)\n"
      "  🔧 Tool packwright\n"
      "  ✅ Versioni plugin corrette da metadata.toml\n"
      "  🔍 Plugin fzf ora riconosciuto e funzionante\n\n";
  const std::string head = "📋 Changelog\n\n";
  // These three spellings count as the same build and get the recent block between the heading and
  // the older releases.
  for (const char* v : {"dev", "1.1.1", "v1.1.1"}) {
    EXPECT_EQ(changelogOf(v), head + recent + older) << v;
  }
  // The match is exact: another case or a trailing space is enough to lose the recent block, and
  // so is a higher number such as 1.3.0.
  for (const char* v : {"1.3.0", "1.1.0", "Dev", "v1.1.1 "}) {
    EXPECT_EQ(changelogOf(v), head + older) << v;
  }
}

TEST(Changelog, StyledLinesWhenColoursAreOn) {
  ui::SetOutputProfile(ui::ColorProfile::TrueColor);
  std::string out = changelogOf("1.3.0");
  // The reset comes before the line breaks, so the colour does not run into the blank line.
  EXPECT_TRUE(out.starts_with("\x1b[38;2;116;185;255m📋 Changelog\x1b[0m\n\n")) << out;
  EXPECT_NE(out.find("\x1b[1;38;2;0;206;201m🔧 v1.0.1 (6 Ottobre 2025)\x1b[0m\n"),
            std::string::npos);
  EXPECT_NE(out.find("\x1b[38;2;223;230;233m  Release Iniziale:\x1b[0m\n"), std::string::npos);
  // Later tests in this process may compare plain text. EXPECT failures do not return early, so
  // this line runs even after a mismatch above.
  ui::SetOutputProfile(ui::ColorProfile::Ascii);
}

}  // namespace
}  // namespace torvane::cmd
