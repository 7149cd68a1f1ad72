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

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The credits come from a service or a file: every text is shown, never obeyed by the terminal.
void printCredits(const credits::Credits& c) {
  print(fmt::format("{}\n", ui::GetTitle("👥 TORVANE Credits")));
  print(fmt::format("Author:  {}\n", shownText(c.author)));
  if (!c.email.empty()) print(fmt::format("Email:   {}\n", shownText(c.email)));
  if (!c.website.empty()) print(fmt::format("Website: {}\n", shownText(c.website)));
  if (!c.description.empty()) {
    print(fmt::format("\nDescription:\n{}\n",
                      ui::SanitizeForTerminal(c.description, ui::Layout::Keep)));
  }
  if (c.contributors && !c.contributors->empty()) {
    print(fmt::format("\n{}\n", ui::GetSubtitle("Contributors:")));
    for (const auto& person : *c.contributors) {
      std::string line = "• " + shownText(person.name);
      if (!person.role.empty()) line += " - " + shownText(person.role);
      if (!person.email.empty()) line += " <" + shownText(person.email) + ">";
      print(line + "\n");
    }
  }
  print("\n🦫 Thank you for using TORVANE!\n");
  print(fmt::format("🌐 Website: {}\n", build::kWebsite));
  print(fmt::format("📧 Contact: {}\n", build::kContactEmail));
  print(fmt::format("☕ Support: {}\n", build::kSupportURL));
}

std::string shownError(const Error& err) {
  return ui::SanitizeForTerminal(err.Message(), ui::Layout::Keep);
}

// Never fails: every problem becomes a line of the output.
void runCredits() {
  auto client = credits::New(credits::ConfiguredBaseURL());
  auto fetched = client.GetCredits();
  if (!fetched) {
    print(fmt::format("⚠️  API unavailable, using local manifest: {}\n\n",
                      shownError(fetched.error())));
    auto manifest = credits::LoadManifest();
    if (!manifest) {
      print(fmt::format("❌ Error loading manifest: {}\n", shownError(manifest.error())));
      return;
    }
    // A manifest without credits (null or missing) shows the built-in ones.
    printCredits(manifest->credits.value_or(credits::DefaultCredits()));
    return;
  }
  if (auto manifest = credits::LoadManifest()) {
    manifest->credits = *fetched;
    if (auto saved = credits::SaveManifest(*manifest); !saved) {
      // The credits were fetched; a failed cache write should not hide them.
      print(
          fmt::format("⚠️  Could not save local manifest: {}\n\n", shownError(saved.error())));
    }
  }
  printCredits(*fetched);
}

}  // namespace

std::unique_ptr<cli::Command> NewCreditsCommand() {
  auto c = std::make_unique<cli::Command>("credits");
  c->short_text = "Show credits and contributor information";
  c->long_text = "Display information about the author, contributors, and project details";
  c->run = [](cli::Command&, const cli::Args&) -> Status {
    runCredits();
    return Ok();
  };
  return c;
}

}  // namespace torvane::cmd
