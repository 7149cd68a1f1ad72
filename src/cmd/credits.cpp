// The `credits` command: credits from the service, else from the local manifest.
#include <fmt/format.h>

#include <cstdio>
#include <optional>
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

// The credits to show: from the service, else from the local manifest, else none. Never fails:
// every problem becomes a note written to `notes`.
std::optional<credits::Credits> findCredits(std::FILE* notes) {
  auto client = credits::New(credits::ConfiguredBaseURL());
  auto fetched = client.GetCredits();
  if (!fetched) {
    print(notes, fmt::format("⚠️  API unavailable, using local manifest: {}\n\n",
                             shownError(fetched.error())));
    auto manifest = credits::LoadManifest();
    if (!manifest) {
      print(notes, fmt::format("❌ Error loading manifest: {}\n", shownError(manifest.error())));
      return std::nullopt;
    }
    // A manifest without credits (null or missing) shows the built-in ones.
    return manifest->credits.value_or(credits::DefaultCredits());
  }
  if (auto manifest = credits::LoadManifest()) {
    manifest->credits = *fetched;
    if (auto saved = credits::SaveManifest(*manifest); !saved) {
      // The credits were fetched; a failed cache write should not hide them.
      print(notes, fmt::format("⚠️  Could not save local manifest: {}\n\n",
                               shownError(saved.error())));
    }
  }
  return *fetched;
}

// The JSON form keeps standard output for the document alone: the notes go to the error
// stream, and no credits at all is an empty object.
void runCredits(const cli::Command& cmd) {
  if (!wantsJson(cmd)) {
    if (auto found = findCredits(cmd.Out())) printCredits(cmd.Out(), *found);
    return;
  }
  auto found = findCredits(cmd.Err());
  printJson(cmd.Out(), found ? credits::ToJSON(*found) : json::Value::Object());
}

}  // namespace

std::unique_ptr<cli::Command> NewCreditsCommand() {
  auto c = std::make_unique<cli::Command>("credits");
  c->short_text = "Show credits and contributor information";
  c->long_text = "Display information about the author, contributors, and project details";
  c->run = [](cli::Command& cmd, const cli::Args&) -> Status {
    runCredits(cmd);
    return Ok();
  };
  addJsonFlag(*c, JsonShape::Object, "author, email, website, description, contributors",
              "each contributor has name, role and, when known, email");
  return c;
}

}  // namespace torvane::cmd
