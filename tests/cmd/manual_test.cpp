// The manual pages the build wrote from the program's command tree: each renders without a
// warning, and together they describe every command that help lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "cmd/root.hpp"
#include "commands.hpp"
#include "support/manpage.hpp"
#include "support/process.hpp"

namespace torvane::cmd {
namespace {

using ::testing::HasSubstr;

const std::string kPages = std::string(TORVANE_BINARY_DIR) + "/docs/man1";

// Every page as plain text, each run of blanks one space.
std::map<std::string, std::string> renderedPages() {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(kPages)) {
    auto page = torvane::testing::RenderManPage(entry.path().string(), "ascii");
    EXPECT_EQ(page.status, 0) << entry.path();
    EXPECT_EQ(page.warnings, "") << entry.path();
    out[entry.path().filename().string()] = page.text;
  }
  return out;
}

// The paths of all listed commands, as help shows them ("torvane alias template show").
void commandPaths(const cli::Command& cmd, std::vector<std::string>& out) {
  for (const cli::Command* c : cmd.SortedCommands()) {
    if (!c->IsAvailable() && c->Name() != cli::kHelpCommandName) continue;
    out.push_back(c->CommandPath());
    commandPaths(*c, out);
  }
}

TEST(ManualPages, RenderWithoutWarningsOnEveryDevice) {
  for (const auto& entry : std::filesystem::directory_iterator(kPages)) {
    for (const char* device : {"ascii", "utf8"}) {
      auto r = torvane::testing::Run({"/usr/bin/groff", "-ww", "-man", std::string("-T") + device,
                                      "-z", entry.path().string()});
      EXPECT_EQ(r.status, 0) << entry.path();
      EXPECT_EQ(r.err, "") << entry.path() << " on " << device;
    }
    // man itself, as a user runs it on a page file.
    auto r = torvane::testing::Run(
        {"/usr/bin/man", "-l", entry.path().string()},
        {.env = {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}, {"LANG", "C.UTF-8"}}});
    EXPECT_EQ(r.status, 0) << entry.path() << r.err;
    EXPECT_EQ(r.err, "") << entry.path();
  }
}

TEST(ManualPages, EveryCommandOfHelpHasItsPage) {
  auto root = NewRootCommand();
  root->AddBuiltInCommands();
  auto pages = renderedPages();
  ASSERT_TRUE(pages.contains("torvane.1"));
  std::vector<std::string> paths;
  commandPaths(*root, paths);
  for (const auto& path : paths) {
    // A top-level command has a page of its own; the ones below are described in it.
    std::string top = path.substr(0, path.find(' ', std::string("torvane ").size()));
    std::string page = "torvane-" + top.substr(std::string("torvane ").size()) + ".1";
    ASSERT_TRUE(pages.contains(page)) << path;
    EXPECT_THAT(pages[page], HasSubstr(path)) << page;
    EXPECT_THAT(pages["torvane.1"], HasSubstr("torvane-" + top.substr(8) + "(1)"));
  }
  // And nothing else (but the packaging tool's): a page without a command is one that outlived
  // it.
  std::set<std::string> expected = {"torvane.1", "tplugin.1"};
  for (const cli::Command* c : root->SortedCommands()) {
    if (c->IsAvailable() || c->Name() == cli::kHelpCommandName) {
      expected.insert("torvane-" + c->Name() + ".1");
    }
  }
  std::set<std::string> found;
  for (const auto& [name, text] : pages) found.insert(name);
  EXPECT_EQ(found, expected);
}

// The packaging tool's page comes from its own command tree: every command and every flag.
TEST(ManualPages, PackagingToolPageDescribesEveryCommandAndFlag) {
  auto pages = renderedPages();
  const std::string& page = pages["tplugin.1"];
  EXPECT_THAT(page, HasSubstr("tplugin - Make, sign and check torvane plugin packages"));
  auto tool = tplugin::NewTpluginCommand();
  for (const cli::Command* c : tool->SortedCommands()) {
    SCOPED_TRACE(c->Name());
    EXPECT_THAT(page, HasSubstr(c->UseLine()));
    for (const auto& flag : c->Flags().All()) EXPECT_THAT(page, HasSubstr("--" + flag->name));
  }
  EXPECT_THAT(page, HasSubstr("--platform KEY=FILE"));
}

TEST(ManualPages, DescribeFilesEnvironmentDefaultsAndJsonFields) {
  auto pages = renderedPages();
  for (const char* text : {"~/.torvane/config.toml", "~/.torvane/plugins",
                           "~/.torvane/secrets/secrets.age", "NO_COLOR", "CLICOLOR_FORCE",
                           "SSL_CERT_FILE", "TORVANE_REGISTRY_URL", "TORVANE_MASTER_PASSWORD"}) {
    EXPECT_THAT(pages["torvane.1"], HasSubstr(text));
    EXPECT_THAT(pages["torvane-secret.1"], HasSubstr(text));
  }
  // Every variable the program reads, in the manual and in the root command's help.
  auto help = torvane::testing::Run({TORVANE_BINARY_DIR "/torvane", "--help"});
  for (const char* name :
       {"TORVANE_PLUGIN_INDEX_URL", "TORVANE_CREDITS_URL", "SSL_CERT_DIR", "VISUAL", "EDITOR",
        "HOME", "TMPDIR", "COLORTERM", "TORVANE_MASTER_PASSWORD", "NO_COLOR"}) {
    EXPECT_THAT(pages["torvane.1"], HasSubstr(name));
    EXPECT_THAT(help.out, HasSubstr(name));
  }
  EXPECT_THAT(help.out, HasSubstr("\nEnvironment:\n"));
  EXPECT_THAT(pages["torvane-secret.1"], HasSubstr("-t, --type string"));
  EXPECT_THAT(pages["torvane-secret.1"], HasSubstr("(default \"generic\")"));
  EXPECT_THAT(pages["torvane-secret.1"], HasSubstr("name, type, description, tags, created,"));
  EXPECT_THAT(pages["torvane-alias.1"], HasSubstr("torvane alias set jq-pretty \"jq -C .\""));
  EXPECT_THAT(pages["torvane-alias.1"], HasSubstr("--dry-run"));
  EXPECT_THAT(pages["torvane-version.1"], HasSubstr("version, commit, build_date"));
}

}  // namespace
}  // namespace torvane::cmd
