// Manual pages from a small command tree, and the roff text they are made of, checked with groff
// itself.
#include "cli/manpage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/manpage.hpp"
#include "support/process.hpp"

namespace torvane::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Roff treats a leading dot or single quote as the start of a request and a backslash as an
// escape, so plain text containing them would vanish or change the layout.
TEST(RoffText, EscapesWhatRoffWouldReadAsMarkup) {
  struct Case {
    std::string text;
    std::string roff;
  };
  // A leading dot or quote gets the zero-width \& in front, so it no longer starts the line.
  // Letters outside ASCII are written by code point: ö is U+00F6 and becomes \[u00F6]. A removed
  // escape character leaves the rest of its sequence as text, hence "esc[1m". A blank line in
  // prose becomes .PP, but indented lines and dash lists go between .nf and .fi to keep their line
  // breaks. The blank line between the two indented commands stays inside that block.
  const std::vector<Case> cases = {
      {"plain words", "plain words\n"},
      {"a \\ backslash", "a \\e backslash\n"},
      {"--flag and -f", "\\-\\-flag and \\-f\n"},
      {".starts with a dot", "\\&.starts with a dot\n"},
      {"'starts with a quote", "\\&'starts with a quote\n"},
      {"🦫 TORVANE v1", "TORVANE v1\n"},               // no glyph: left out, not indented
      {"• bullet — dash", "\\(bu bullet \\(em dash\n"},  // typographic marks
      {"Größe", "Gr\\[u00F6]\\[u00DF]e\n"},
      {"bell\x07 esc\x1b[1m", "bell esc[1m\n"},  // controls never reach the page
      {"prose\nwraps\n\nnew paragraph", "prose\nwraps\n.PP\nnew paragraph\n"},
      {"Examples:\n  # list\n  torvane x\n\n  torvane y\nafter",
       "Examples:\n.nf\n  # list\n  torvane x\n\n  torvane y\n.fi\n.PP\nafter\n"},
      {"This command:\n- does one\n- does two",
       "This command:\n.nf\n\\- does one\n\\- does two\n.fi\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoffText(c.text), c.roff) << c.text;
}

// The tree of a small program: a group with a hidden and a nested command, flags with defaults.
std::unique_ptr<Command> tree() {
  // The root owns the whole tree through the unique_ptrs handed to Add, so returning it keeps
  // every command alive.
  auto root = std::make_unique<Command>("tool");
  // The emoji is expected to be left out of the page's name line, which then reads "tool - Does
  // things".
  root->short_text = "🦫 TOOL - Does things";
  // The second paragraph begins with a dot and contains a backslash, so it would break the page if
  // it were not escaped.
  root->long_text = "Tool does things.\n\n.dot line and a \\ backslash";
  root->run = [](Command&, const Args&) { return Ok(); };
  auto& group = root->Add(std::make_unique<Command>("thing"));
  group.short_text = "Manage things";
  // Persistent on the group, so its subcommands inherit it and the pages can show it under
  // "Inherited from the parent commands:".
  group.PersistentFlags().String("password", "p", "", "Master `secret`");
  auto& get = group.Add(std::make_unique<Command>("get <name>"));
  get.short_text = "Get a thing";
  get.aliases = {"show"};
  get.run = [](Command&, const Args&) { return Ok(); };
  get.Flags().String("format", "f", "text", "Output format");
  get.Flags().Int("limit", "", 10, "At most this many");
  get.example = "  tool thing get a --format json";
  // This group has no run function of its own; it is here so that leaf-cmd sits two levels below
  // thing.
  auto& nested = group.Add(std::make_unique<Command>("sub"));
  nested.short_text = "Nested group";
  auto& leaf = nested.Add(std::make_unique<Command>("leaf-cmd"));
  leaf.short_text = "A leaf";
  leaf.run = [](Command&, const Args&) { return Ok(); };
  auto& secret = group.Add(std::make_unique<Command>("internal"));
  secret.short_text = "Never listed";
  // Hidden but runnable, so only this mark can keep it off the pages.
  secret.hidden = true;
  secret.run = [](Command&, const Args&) { return Ok(); };
  return root;
}

// Formats roff source for one output device and returns the text. The source goes through a
// temporary file, and *warnings is overwritten on each call, so callers check it before rendering
// again.
std::string render(const std::string& roff, const std::string& device, std::string* warnings) {
  torvane::testing::TempDir dir;
  torvane::testing::WriteFileOrDie(dir / "page.1", roff);
  auto page = torvane::testing::RenderManPage(dir / "page.1", device);
  EXPECT_EQ(page.status, 0);
  *warnings = page.warnings;
  return page.text;
}

TEST(ManPages, OnePagePerListedCommandRenderedWithoutWarnings) {
  auto root = tree();
  // The extra sections are not just for the root: "~/.tool" is looked for on the tool-thing page
  // too.
  auto pages =
      ManPages(*root, {.source = "tool 1.0", .sections = {{"FILES", {{"~/.tool", "Data."}}}}});
  std::vector<std::string> files;
  files.reserve(pages.size());
  for (const auto& p : pages) files.push_back(p.file);
  // The built-in help and completion commands get pages of their own.
  EXPECT_EQ(files, (std::vector<std::string>{"tool.1", "tool-completion.1", "tool-help.1",
                                             "tool-thing.1"}));
  for (const auto& page : pages) {
    SCOPED_TRACE(page.file);
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
    // pass the comparison.
    for (char c : page.text) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "not ASCII";
    for (const char* device : {"ascii", "utf8"}) {
      std::string warnings;
      // The text is ignored here, as this loop is only about formatter warnings on both devices.
      render(page.text, device, &warnings);
      EXPECT_EQ(warnings, "") << device;
    }
  }

  std::string warnings;
  // Index 0 here and 3 below rely on the file order compared above: tool.1 first, tool-thing.1
  // last.
  std::string root_page = render(pages[0].text, "ascii", &warnings);
  EXPECT_THAT(root_page, HasSubstr("tool - Does things"));
  EXPECT_THAT(root_page, HasSubstr(".dot line and a \\ backslash"));
  // A child with its own page is summed up in one line that points to that page.
  EXPECT_THAT(root_page, HasSubstr("Manage things; see tool-thing(1)."));
  EXPECT_THAT(root_page, HasSubstr("FILES"));

  std::string thing = render(pages[3].text, "ascii", &warnings);
  for (const char* text :
       {"tool-thing - Manage things", "-p, --password secret", "Master secret", "tool thing get",
        "Also called: show.", "-f, --format string", "Output format (default \"text\")",
        "--limit int", "At most this many (default 10)", "tool thing get a --format json",
        "tool thing sub leaf-cmd", "A leaf", "Inherited from the parent commands:", "~/.tool",
        "SEE ALSO", "tool(1), tool-completion(1), tool-help(1)"}) {
    EXPECT_THAT(thing, HasSubstr(text));
  }
  // Both the name and the description of the hidden command have to be absent.
  EXPECT_THAT(thing, Not(HasSubstr("internal")));
  EXPECT_THAT(thing, Not(HasSubstr("Never listed")));
}

// A small program's single page holds what the per-command pages would: every command with its
// synopsis, options and examples.
TEST(ProgramPage, DescribesEveryCommandOnOnePage) {
  auto root = tree();
  auto page =
      ProgramPage(*root, {.source = "tool 1.0", .sections = {{"FILES", {{"~/.tool", "Data."}}}}});
  EXPECT_EQ(page.file, "tool.1");
  for (const char* device : {"ascii", "utf8"}) {
    std::string warnings;
    render(page.text, device, &warnings);
    EXPECT_EQ(warnings, "") << device;
  }
  std::string warnings;
  std::string text = render(page.text, "ascii", &warnings);
  // The same details as on the separate pages, from the root's long text down to leaf-cmd two
  // groups deep.
  for (const char* want :
       {"tool - Does things", "Tool does things.", ".dot line and a \\ backslash", "COMMANDS",
        "tool thing get <name> [flags]", "Also called: show.", "-f, --format string",
        "Output format (default \"text\")", "Inherited from the parent commands:",
        "-p, --password secret", "tool thing get a --format json", "tool thing sub leaf-cmd",
        "A leaf", "tool help [command]", "tool completion [command]", "~/.tool"}) {
    EXPECT_THAT(text, HasSubstr(want));
  }
  EXPECT_THAT(text, Not(HasSubstr("internal")));
  // The built-in completion command is described as a whole, without an entry for each shell.
  EXPECT_THAT(text, Not(HasSubstr("tool completion bash")));
  // With everything on one page, a reference to tool-thing(1) would point to a page that is not
  // produced.
  EXPECT_THAT(text, Not(HasSubstr("tool-thing(1)")));
}

}  // namespace
}  // namespace torvane::cli
