/*
 * Renders a command tree as man pages in roff. ManPages writes a root page and one page for each
 * listed top-level command, while ProgramPage puts the whole program on one page; both add the
 * built-in commands before they read the tree. A page is one string that grows section by section.
 * Plain text enters it through roffLine, for a single line, or roffBlock, for paragraphs, and must
 * pass through just once, or its backslashes are escaped twice. InitDefaultFlags has to run on a
 * command before optionsOf reads its flags.
 */
#include "cli/manpage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "cli/help.hpp"
#include "core/utf8.hpp"

namespace torvane::cli {

namespace {

// The roff form of one code point beyond ASCII; empty to leave it out.
std::string roffChar(char32_t cp) {
  switch (cp) {
    case U'•':
      return "\\(bu";
    case U'—':
      return "\\(em";
    case U'–':
      return "\\(en";
    case U'…':
      return "...";
    case U'→':
      return "\\(->";
    case U'‘':
    case U'’':
      return "'";
    case U'“':
    case U'”':
      return "\"";
    case U'─':
      return "-";
    default:
      break;
  }
  // Latin letters have glyphs in every output device; emoji and pictographs do not.
  if (cp >= 0xa0 && cp <= 0x24f) return fmt::format("\\[u{:04X}]", static_cast<unsigned>(cp));
  // An empty result drops the symbol without a trace; roffLine then removes the space it may leave
  // at the start of the line.
  return "";
}

// One line of text: escapes, then a guard when it would start with a control character.
std::string roffLine(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    utf8::Rune r = utf8::Decode(line, i);
    char32_t cp = r.cp;
    i += r.size;
    if (cp == '\\') {
      out += "\\e";
    } else if (cp == '-') {
      out += "\\-";
    } else if (cp == '\t') {
      out += "    ";
    } else if (cp < 0x20 || cp == 0x7f) {
      // A line end inside the text is dropped here as well, so the result stays one roff line and
      // can stand inside a macro argument.
      continue;
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      out += roffChar(cp);
    }
  }
  // A left-out symbol must not leave the line indented: leading spaces break the filling.
  if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
    // "🦫 TORVANE" has become " TORVANE" by now and loses its space. If only spaces are left, the
    // search gives npos and the erase empties the line. Text that began with a space keeps it,
    // which synopsis needs for " [command]".
    out.erase(0, out.find_first_not_of(' '));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Tested on the output, not the input, because a curly quote has turned into ' by now. The \&
  // prints nothing but keeps roff from reading the line as a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The views point into `text`, which must outlive them. The result has at least one element, and a
// final line end adds an empty last one: "a\n" gives "a" and "".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

bool preformatted(std::string_view line) {
  return line.starts_with(" ") || line.starts_with("\t") || line.starts_with("- ");
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// A help text as paragraphs: prose is filled, indented lines (examples, lists) kept as typed.
std::string roffBlock(std::string_view text) {
  std::string out;
  // Two flags carry the state from line to line: in_nf while a .nf block is open,
  // pending_paragraph when a .PP is due before the next line that has text. "Intro\n\n  run x\n"
  // becomes "Intro", ".PP", ".nf", "  run x", ".fi".
  bool in_nf = false;
  bool pending_paragraph = false;
  for (std::string_view line : splitLines(text)) {
    if (blank(line)) {
      if (in_nf) {
        out += "\n";
      } else {
        // Blank lines between prose only note that a paragraph is due, so several in a row give
        // one .PP, and those at the very start or end give none.
        pending_paragraph = !out.empty();
      }
      continue;
    }
    bool nf = preformatted(line);
    // Blank lines at the end of a kept block were copied before it was known that the block ends,
    // so they are trimmed back before .fi; the .PP that follows makes the gap instead.
    if (in_nf && !nf) {
      while (out.ends_with("\n\n")) out.pop_back();
      out += ".fi\n";
      in_nf = false;
      pending_paragraph = true;
    }
    if (pending_paragraph) {
      out += ".PP\n";
      pending_paragraph = false;
    }
    if (nf && !in_nf) {
      out += ".nf\n";
      in_nf = true;
    }
    out += roffLine(line) + "\n";
  }
  if (in_nf) {
    while (out.ends_with("\n\n")) out.pop_back();
    out += ".fi\n";
  }
  return out;
}

// A text function wins over the fixed long text, and the short text stands in when the chosen one
// is empty.
std::string longText(const Command& cmd) {
  std::string text = cmd.long_text_func ? cmd.long_text_func(cmd) : cmd.long_text;
  return text.empty() ? cmd.short_text : text;
}

// "Secure plugin manager" from "🦫 TORVANE - Secure plugin manager": the part after the name.
std::string nameDescription(const Command& cmd) {
  std::string text = roffLine(cmd.short_text);
  // The search runs on escaped text, where " - " has become the four characters " \- ", hence the
  // + 4. The result is already roff, so callers append it without another roffLine.
  size_t dash = text.find(" \\- ");
  return dash == std::string::npos ? text : text.substr(dash + 4);
}

// Returns an empty string when there are no flags or all are hidden; optionsOf relies on this to
// leave out the heading for inherited flags.
std::string flagEntries(const std::vector<const Flag*>& flags) {
  std::vector<const Flag*> sorted = flags;
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : sorted) {
    if (f->hidden) continue;
    auto [varname, usage] = UnquoteUsage(*f);
    // Builds the tag line, for example "\fB\-o\fR, \fB\-\-output\fR \fIfile\fR" for shorthand o,
    // name output and value name file. The leading font escape also keeps the line from starting
    // with a control character.
    std::string term = "\\fB";
    if (!f->shorthand.empty()) term += "\\-" + roffLine(f->shorthand) + "\\fR, \\fB";
    term += "\\-\\-" + roffLine(f->name) + "\\fR";
    if (!varname.empty()) term += " \\fI" + roffLine(varname) + "\\fR";
    // The default joins the usage before roffBlock runs, so both are escaped together and form one
    // paragraph.
    if (!f->default_text.empty()) {
      usage += f->type == FlagType::String ? fmt::format(" (default \"{}\")", f->default_text)
                                           : fmt::format(" (default {})", f->default_text);
    }
    out += ".TP\n" + term + "\n" + roffBlock(usage);
  }
  return out;
}

std::string optionsOf(const Command& cmd) {
  std::string out;
  if (auto local = flagEntries(LocalFlags(cmd)); !local.empty()) out += local;
  if (auto inherited = flagEntries(InheritedFlags(cmd)); !inherited.empty()) {
    out += ".PP\nInherited from the parent commands:\n" + inherited;
  }
  return out;
}

// The usage lines of `cmd` as the synopsis shows them, the command path in bold.
std::string synopsis(const Command& cmd) {
  std::string out = ".nf\n";
  std::string path = cmd.CommandPath();
  auto line = [&](const std::string& rest) {
    out += "\\fB" + roffLine(path) + "\\fR" + roffLine(rest) + "\n";
  };
  // Cuts the path off the use line so that only the path is bold. This holds only while UseLine()
  // begins with CommandPath(); substr throws if the line is shorter than the path.
  if (cmd.run) line(cmd.UseLine().substr(path.size()));
  if (cmd.HasAvailableSubCommands()) line(" [command]");
  return out + ".fi\n";
}

// The subcommands that help lists, in its order; writable, as their default flags are added.
std::vector<Command*> listed(const Command& cmd) {
  std::vector<Command*> out;
  for (const Command* shown : cmd.SortedCommands()) {
    // `help` is let through even when IsAvailable() says no, so that it gets its entry like the
    // others.
    if (!shown->IsAvailable() && shown->Name() != kHelpCommandName) continue;
    // SortedCommands gives const pointers, so the same object is looked up by address among the
    // children to get a writable one.
    for (const auto& child : cmd.Commands()) {
      if (child.get() == shown) out.push_back(child.get());
    }
  }
  return out;
}

enum class BuiltIns { Expand, TopOnly };

// One subsection per command below `cmd`, depth first in name order. With TopOnly the root's
// built-in commands (help, completion) get theirs but their subcommands none: on a small
// program's single page the shells of `completion` would outweigh the program's own commands.
void describeSubcommands(const Command& cmd, std::string& out,
                         BuiltIns built_ins = BuiltIns::Expand) {
  for (Command* listed_sub : listed(cmd)) {
    Command& sub = *listed_sub;
    // Must come before optionsOf below, or the default flags would be missing from this command's
    // options.
    sub.InitDefaultFlags();
    out += ".SS \"" + roffLine(sub.CommandPath()) + "\"\n";
    out += synopsis(sub);
    out += ".PP\n" + roffBlock(longText(sub));
    if (!sub.aliases.empty()) {
      std::string names;
      for (const auto& a : sub.aliases) names += (names.empty() ? "" : ", ") + a;
      out += ".PP\nAlso called: " + roffLine(names) + ".\n";
    }
    if (std::string options = optionsOf(sub); !options.empty()) {
      out += ".PP\nOptions:\n.RS\n" + options + ".RE\n";
    }
    if (!sub.example.empty()) out += ".PP\nExamples:\n" + roffBlock(sub.example);
    // Only direct children of the root count as built in; a deeper subcommand that happens to be
    // named `help` is described in full.
    bool built_in = cmd.Parent() == nullptr &&
                    (sub.Name() == kHelpCommandName || sub.Name() == kCompletionCommandName);
    if (!built_in || built_ins == BuiltIns::Expand) describeSubcommands(sub, out, built_ins);
  }
}

std::string header(const std::string& title, const ManOptions& options) {
  std::string upper = title;
  // toupper is undefined for negative values, so each byte goes through unsigned char first.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Left-aligned and unhyphenated: command names and flags must read as typed.
  return fmt::format(".TH \"{}\" 1 \"\" \"{}\" \"{}\"\n.nh\n.ad l\n", roffLine(upper),
                     roffLine(options.source), roffLine(options.manual));
}

std::string sharedSections(const ManOptions& options) {
  std::string out;
  for (const auto& section : options.sections) {
    out += ".SH " + roffLine(section.title) + "\n";
    for (const auto& [term, text] : section.entries) {
      out += ".TP\n\\fB" + roffLine(term) + "\\fR\n" + roffBlock(text);
    }
  }
  return out;
}

// File names, titles and cross references all use this name, as in "torvane-alias", so they agree.
// It holds no middle names and therefore fits direct children of the root only.
std::string pageName(const Command& root, const Command& cmd) {
  return root.Name() + "-" + cmd.Name();
}

std::string seeAlso(const Command& root, const Command* self) {
  std::string out = ".SH \"SEE ALSO\"\n";
  std::string refs;
  if (self != nullptr) refs += "\\fB" + roffLine(root.Name()) + "\\fR(1)";
  for (const Command* c : listed(root)) {
    if (c == self) continue;
    // The parentheses make the right side a std::string first; without them two character pointers
    // would be added, which does not compile.
    refs += (refs.empty() ? "" : ", ") + ("\\fB" + roffLine(pageName(root, *c)) + "\\fR(1)");
  }
  return out + refs + "\n";
}

// Gives each command a summary and a pointer to its own page, where ProgramPage describes it in
// place.
ManPage rootPage(Command& root, const ManOptions& options) {
  root.InitDefaultFlags();
  std::string t = header(root.Name(), options);
  t += ".SH NAME\n" + roffLine(root.Name()) + " \\- " + nameDescription(root) + "\n";
  t += ".SH SYNOPSIS\n" + synopsis(root);
  t += ".SH DESCRIPTION\n" + roffBlock(longText(root));
  t += ".SH COMMANDS\n";
  for (const Command* c : listed(root)) {
    t += ".TP\n\\fB" + roffLine(c->Name()) + "\\fR\n" + roffLine(c->short_text) +
         fmt::format("; see \\fB{}\\fR(1).\n", roffLine(pageName(root, *c)));
  }
  t += ".PP\nEvery command of an installed plugin is a command of " + roffLine(root.Name()) +
       " as well.\n";
  t += ".SH OPTIONS\n" + optionsOf(root);
  t += sharedSections(options);
  t += seeAlso(root, nullptr);
  return {root.Name() + ".1", std::move(t)};
}

ManPage commandPage(Command& root, Command& cmd, const ManOptions& options) {
  cmd.InitDefaultFlags();
  const std::string name = pageName(root, cmd);
  std::string t = header(name, options);
  t += ".SH NAME\n" + roffLine(name) + " \\- " + nameDescription(cmd) + "\n";
  t += ".SH SYNOPSIS\n" + synopsis(cmd);
  t += ".SH DESCRIPTION\n" + roffBlock(longText(cmd));
  if (!cmd.aliases.empty()) {
    std::string names;
    for (const auto& a : cmd.aliases) names += (names.empty() ? "" : ", ") + a;
    t += ".PP\nAlso called: " + roffLine(names) + ".\n";
  }
  if (std::string opts = optionsOf(cmd); !opts.empty()) t += ".SH OPTIONS\n" + opts;
  if (!cmd.example.empty()) t += ".SH EXAMPLES\n" + roffBlock(cmd.example);
  // Deeper subcommands have no page of their own, so they are described here, at all levels.
  if (cmd.HasAvailableSubCommands()) {
    t += ".SH COMMANDS\n";
    describeSubcommands(cmd, t);
  }
  t += sharedSections(options);
  t += seeAlso(root, &cmd);
  return {name + ".1", std::move(t)};
}

}  // namespace

std::string RoffText(std::string_view text) { return roffBlock(text); }

ManPage ProgramPage(Command& root, const ManOptions& options) {
  root.AddBuiltInCommands();
  root.InitDefaultFlags();
  std::string t = header(root.Name(), options);
  t += ".SH NAME\n" + roffLine(root.Name()) + " \\- " + nameDescription(root) + "\n";
  t += ".SH SYNOPSIS\n" + synopsis(root);
  t += ".SH DESCRIPTION\n" + roffBlock(longText(root));
  if (std::string opts = optionsOf(root); !opts.empty()) t += ".SH OPTIONS\n" + opts;
  t += ".SH COMMANDS\n";
  describeSubcommands(root, t, BuiltIns::TopOnly);
  t += sharedSections(options);
  return {root.Name() + ".1", std::move(t)};
}

std::vector<ManPage> ManPages(Command& root, const ManOptions& options) {
  // Must precede both rootPage and the loop, which list the root's commands; added later, `help`
  // and `completion` would be missing from the pages and their references.
  root.AddBuiltInCommands();
  std::vector<ManPage> pages = {rootPage(root, options)};
  // Uses the same list as seeAlso, so each page named there is also written.
  for (Command* c : listed(root)) pages.push_back(commandPage(root, *c, options));
  return pages;
}

}  // namespace torvane::cli
