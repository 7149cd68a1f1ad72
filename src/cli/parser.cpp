/*
 * Works in two passes over the same words. Find walks down the command tree, steps over flags
 * without setting them, and hands back the command with the remaining words. ParseFlags then
 * stores the flag values through FlagSet::Set and returns the positional words, whose number
 * ValidateArgs checks. skipFlag must agree with parseLong and parseShort on which flags take the
 * next word, or Find would read a flag's value as a command name.
 */
#include "cli/parser.hpp"

#include <fmt/format.h>

#include "cli/suggest.hpp"
#include "core/error_format.hpp"
#include "ui/sanitize.hpp"

namespace torvane::cli {

namespace {

// A lone "-" is a positional word. "--" does pass this test, so callers check for it first.
bool isFlagWord(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

// `i` is moved on when the value comes from the next word, so the caller's loop continues after
// it.
Status parseLong(Command& cmd, const Args& args, size_t& i) {
  std::string_view word = args[i];
  std::string_view body = word.substr(2);
  if (body.empty() || body[0] == '-' || body[0] == '=') {
    return Failf("bad flag syntax: {}", word);
  }
  size_t eq = body.find('=');
  std::string_view name = body.substr(0, eq);
  Flag* flag = Parser::Lookup(cmd, name);
  if (flag == nullptr) return Failf("unknown flag: --{}", name);
  if (eq != std::string_view::npos) return FlagSet::Set(*flag, body.substr(eq + 1));
  // Without '=', a Bool flag leaves the next word alone: in "--force false" the word "false" is
  // positional.
  if (flag->type == FlagType::Bool) return FlagSet::Set(*flag, "true");
  if (i + 1 >= args.size()) return Failf("flag needs an argument: {}", word);
  // The next word is taken whatever it looks like, so "--output --force" stores "--force" as the
  // value.
  return FlagSet::Set(*flag, args[++i]);
}

// One group of shorthands ("-abc", "-ovalue", "-o=value", "-o value").
Status parseShort(Command& cmd, const Args& args, size_t& i) {
  std::string_view shorthands = std::string_view(args[i]).substr(1);
  // Each round handles one letter. With v a Bool and o a String, "-vofile" sets v to "true", then
  // o takes the rest, "file", and ends the loop.
  while (!shorthands.empty()) {
    char c = shorthands[0];
    Flag* flag = Parser::LookupShort(cmd, c);
    if (flag == nullptr) return Failf("unknown shorthand flag: '{}' in -{}", c, shorthands);
    std::string_view value;
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = shorthands.substr(2);
      shorthands = {};
    } else if (flag->type == FlagType::Bool) {
      value = "true";
      shorthands.remove_prefix(1);
    } else if (shorthands.size() > 1) {
      value = shorthands.substr(1);
      shorthands = {};
    } else if (i + 1 < args.size()) {
      value = args[++i];
      shorthands = {};
    } else {
      return Failf("flag needs an argument: '{}' in -{}", c, shorthands);
    }
    if (auto st = FlagSet::Set(*flag, value); !st) return st;
  }
  return Ok();
}

}  // namespace

Flag* Parser::Lookup(Command& cmd, std::string_view name) {
  if (Flag* f = cmd.flags_.Lookup(name)) return f;
  // Starts at `cmd` itself and climbs to the root, so the nearest definition wins.
  for (Command* c = &cmd; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_flags_.Lookup(name)) return f;
  }
  return nullptr;
}

Flag* Parser::LookupShort(Command& cmd, char c) {
  if (Flag* f = cmd.flags_.LookupShort(c)) return f;
  for (Command* p = &cmd; p != nullptr; p = p->parent_) {
    if (Flag* f = p->persistent_flags_.LookupShort(c)) return f;
  }
  return nullptr;
}

// Reports no errors: an unknown flag counts as one word here, and ParseFlags refuses it later.
size_t Parser::skipFlag(Command& cmd, const Args& args, size_t i) {
  std::string_view word = args[i];
  if (word.starts_with("--")) {
    std::string_view name = word.substr(2);
    if (name.find('=') != std::string_view::npos) return i;
    Flag* f = Lookup(cmd, name);
    return f != nullptr && f->type != FlagType::Bool && i + 1 < args.size() ? i + 1 : i;
  }
  // In a shorthand group only a value-taking flag in the last position takes the next word.
  for (size_t k = 1; k < word.size(); ++k) {
    // With v a Bool and o a String, "-vo" takes the next word because o is last, while "-ov" does
    // not, as "v" is already o's value.
    Flag* f = LookupShort(cmd, word[k]);
    if (f == nullptr || word[k] == '=') return i;
    if (f->type != FlagType::Bool) return k + 1 == word.size() && i + 1 < args.size() ? i + 1 : i;
  }
  return i;
}

Result<Parser::Found> Parser::Find(Command& root, const Args& args) {
  Command* cur = &root;
  // Marks the words used as command names, so that `rest` can keep all others, flags and "--"
  // included, in their order.
  std::vector<bool> is_name(args.size(), false);
  std::string_view first_positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (word.empty()) continue;
    if (isFlagWord(word)) {
      // Everything after a command that takes its words raw belongs to its handler.
      if (cur->disable_flag_parsing) break;
      // Flags are looked up on the command reached so far, not on one named further along.
      i = skipFlag(*cur, args, i);
      continue;
    }
    Command* child = cur->FindChild(word);
    if (child == nullptr) {
      // The first word that names no child ends the walk; later words are not tried as commands.
      first_positional = word;
      break;
    }
    is_name[i] = true;
    child->called_as_ = word;
    cur = child;
  }
  if (cur == &root && cur->args.kind == ArgRule::Kind::Any && cur->HasSubCommands() &&
      !first_positional.empty()) {
    return Failf("unknown command {} for {}{}", ui::Quote(first_positional),
                 ui::Quote(root.CommandPath()), SuggestionText(root, first_positional));
  }
  Found found;
  found.cmd = cur;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!is_name[i]) found.rest.push_back(args[i]);
  }
  return found;
}

Result<Args> Parser::ParseFlags(Command& cmd, const Args& args) {
  Args positionals;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      positionals.insert(positionals.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (!isFlagWord(word)) {
      positionals.push_back(word);
      continue;
    }
    Status st = word.starts_with("--") ? parseLong(cmd, args, i) : parseShort(cmd, args, i);
    // Flags set before the failing word keep their new values.
    if (!st) return Fail(st.error());
  }
  return positionals;
}

Status Parser::ValidateArgs(const Command& cmd, const Args& args) {
  int n = static_cast<int>(args.size());
  switch (cmd.args.kind) {
    case ArgRule::Kind::Any:
      return Ok();
    case ArgRule::Kind::None:
      if (n > 0) {
        return Failf("unknown command {} for {}", ui::Quote(args[0]), ui::Quote(cmd.CommandPath()));
      }
      return Ok();
    case ArgRule::Kind::Exact:
      if (n != cmd.args.n) return Failf("accepts {} arg(s), received {}", cmd.args.n, n);
      return Ok();
    case ArgRule::Kind::AtLeast:
      if (n < cmd.args.n) {
        return Failf("requires at least {} arg(s), only received {}", cmd.args.n, n);
      }
      return Ok();
  }
  return Ok();
}

}  // namespace torvane::cli
