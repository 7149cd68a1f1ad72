// The `credits` command: credits from the service, else from the local manifest.
#include <fmt/format.h>

#include <cstdio>
#include <string_view>

#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "credits/client.hpp"
#include "credits/manifest.hpp"
#include "ui/logo.hpp"
#include "ui/sanitize.hpp"
#include "version/build_config.hpp"

namespace torvane::cmd {

namespace {

// The credits come from a service or a file: every text is shown, never obeyed by the terminal.
void printCredits(std::FILE* out, const credits::Credits& c) {
  print(out, fmt::format("{}\n", ui::GetTitle("👥 TORVANE Credits")));
  print(out, fmt::format("Author:  {}\n", shownText(c.author)));
  if (!c.email.empty()) print(out, fmt::format("Email:   {}\n", shownText(c.email)));
  if (!c.website.empty()) print(out, fmt::format("Website: {}\n", shownText(c.website)));
  if (!c.description.empty()) {
    print(out, fmt::format("\nDescription:\n{}\n",
                           ui::SanitizeForTerminal(c.description, ui::Layout::Keep)));
  }
  if (c.contributors && !c.contributors->empty()) {
    print(out, fmt::format("\n{}\n", ui::GetSubtitle("Contributors:")));
    for (const auto& person : *c.contributors) {
      std::string line = "• " + shownText(person.name);
      if (!person.role.empty()) line += " - " + shownText(person.role);
      if (!person.email.empty()) line += " <" + shownText(person.email) + ">";
      print(out, line + "\n");
    }
  }
  print(out, "\n🦫 Thank you for using TORVANE!\n");
  print(out, fmt::format("🌐 Website: {}\n", build::kWebsite));
  print(out, fmt::format("📧 Contact: {}\n", build::kContactEmail));
  print(out, fmt::format("☕ Support: {}\n", build::kSupportURL));
}

std::string shownError(const Error& err) {
  return ui::SanitizeForTerminal(err.Message(), ui::Layout::Keep);
}

// Never fails: every problem becomes a line of the output.
void runCredits(std::FILE* out) {
  auto client = credits::New(credits::ConfiguredBaseURL());
  auto fetched = client.GetCredits();
  if (!fetched) {
    print(out, fmt::format("⚠️  API unavailable, using local manifest: {}\n\n",
                           shownError(fetched.error())));
    auto manifest = credits::LoadManifest();
    if (!manifest) {
      print(out, fmt::format("❌ Error loading manifest: {}\n", shownError(manifest.error())));
      return;
    }
    // A manifest without credits (null or missing) shows the built-in ones.
    printCredits(out, manifest->credits.value_or(credits::DefaultCredits()));
    return;
  }
  if (auto manifest = credits::LoadManifest()) {
    manifest->credits = *fetched;
    if (auto saved = credits::SaveManifest(*manifest); !saved) {
      // The credits were fetched; a failed cache write should not hide them.
      print(out, fmt::format("⚠️  Could not save local manifest: {}\n\n",
                             shownError(saved.error())));
    }
  }
  printCredits(out, *fetched);
}

}  // namespace

std::unique_ptr<cli::Command> NewCreditsCommand() {
  auto c = std::make_unique<cli::Command>("credits");
  c->short_text = "Show credits and contributor information";
  c->long_text = "Display information about the author, contributors, and project details";
  c->run = [](cli::Command& cmd, const cli::Args&) -> Status {
    runCredits(cmd.Out());
    return Ok();
  };
  return c;
}

}  // namespace torvane::cmd
