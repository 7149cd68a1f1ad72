#include "alias/validator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alias/types.hpp"

namespace torvane::alias {
namespace {

// The starting point for tests that then break chosen fields, so it must pass every check itself.
Alias validAlias() {
  Alias a;
  a.Name = "jq-pretty";
  a.Description = "Pretty print JSON";
  a.Command = "jq";
  a.Args = {"-C", "."};
  a.Usage = "jq-pretty";
  return a;
}

// Expects `st` to fail with exactly `message` and to carry `kind`.
void expectFailure(const Status& st, const ErrorKind& kind, const std::string& message) {
  // A failed ASSERT leaves this helper but not the calling test, so the remaining rows of a table
  // still run. It also keeps error() from being called on a success.
  ASSERT_FALSE(st) << "expected: " << message;
  EXPECT_EQ(st.error().Message(), message);
  EXPECT_TRUE(Is(st.error(), kind)) << message;
}

TEST(AliasValidate, ChecksInOrderWithByteLimits) {
  struct Case {
    std::string label;
    // A plain function pointer is enough because the lambdas capture nothing; a row that captured
    // a variable would not compile.
    void (*change)(Alias&);
    const ErrorKind* kind;  // nullptr: valid
  };
  // The limits are 200 bytes for the description, 100 for the usage, 50 arguments and 10
  // parameters, tested at the limit and one above. Lengths are bytes, not characters: é takes two,
  // so 100 of them make 200 and pass, while 101 make 202 and fail.
  const std::vector<Case> cases = {
      {"valid", [](Alias&) {}, nullptr},
      {"empty description before empty command",
       [](Alias& a) { a.Description.clear(), a.Command.clear(), a.Usage.clear(); },
       &kDescriptionRequired},
      {"empty command before empty usage", [](Alias& a) { a.Command.clear(), a.Usage.clear(); },
       &kCommandRequired},
      {"empty usage before long description",
       [](Alias& a) { a.Usage.clear(), a.Description = std::string(201, 'd'); }, &kUsageRequired},
      {"description 200 bytes", [](Alias& a) { a.Description = std::string(200, 'd'); }, nullptr},
      {"description 201 bytes before long usage",
       [](Alias& a) { a.Description = std::string(201, 'd'), a.Usage = std::string(101, 'u'); },
       &kDescriptionTooLong},
      {"description of 100 two-byte characters",
       [](Alias& a) {
         a.Description.clear();
         for (int i = 0; i < 100; ++i) a.Description += "é";
       },
       nullptr},
      {"description of 101 two-byte characters",
       [](Alias& a) {
         a.Description.clear();
         for (int i = 0; i < 101; ++i) a.Description += "é";
       },
       &kDescriptionTooLong},
      {"usage 100 bytes", [](Alias& a) { a.Usage = std::string(100, 'u'); }, nullptr},
      {"usage 101 bytes before many args",
       [](Alias& a) { a.Usage = std::string(101, 'u'), a.Args.assign(51, "x"); }, &kUsageTooLong},
      {"50 args", [](Alias& a) { a.Args.assign(50, "x"); }, nullptr},
      {"51 args before many params",
       [](Alias& a) { a.Args.assign(51, "x"), a.Params.assign(11, "p"); }, &kTooManyArgs},
      {"10 params", [](Alias& a) { a.Params.assign(10, "p"); }, nullptr},
      {"11 params", [](Alias& a) { a.Params.assign(11, "p"); }, &kTooManyParams},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Alias a = validAlias();
    c.change(a);
    auto st = a.Validate();
    if (c.kind == nullptr) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      expectFailure(st, *c.kind, std::string(c.kind->text));
    }
  }
}

TEST(AliasShortName, GeneratedFromName) {
  struct Case {
    std::string name, short_name, want;
  };
  // After the first character, vowels and dashes are dropped until the result has at least five
  // bytes. For k9s-pods that keeps k, 9, s, p and d. The length is checked after whole characters,
  // so a result may exceed five bytes. The replacement for an invalid byte takes three: a plus
  // U+FFFD is 4, and b makes 5.
  const std::vector<Case> cases = {
      {"jq-pretty", "", "jqprt"},
      {"k9s-pods", "", "k9spd"},
      {"xh-get", "", "xhgt"},
      {"api", "", "ap"},
      {"a", "", "a"},
      {"", "", ""},
      {"jq-pretty", "jqp", "jqp"},  // a stored short name wins
      {"Api-Test", "", "ApTst"},    // case is kept, vowels in both cases dropped
      {"_under", "", "_ndr"},       // the first character is always kept
      {"eee-aaa", "", "e"},         // later vowels and dashes only
      {"xyzwvq", "", "xyzwv"},      // stops at five bytes
      {"日本語です", "", "日本"},   // bytes, not characters: 6 >= 5 after the second
      {"a\xff"
       "bcdef",
       "",
       "a\xEF\xBF\xBD"
       "b"},  // invalid byte counts as U+FFFD
  };
  for (const auto& c : cases) {
    Alias a;
    a.Name = c.name;
    a.ShortName = c.short_name;
    EXPECT_EQ(a.GenerateShortName(), c.want) << c.name;
  }
}

TEST(Validator, CommandAllowListIsExact) {
  Validator v = NewValidator();
  for (const char* ok : {"fzf", "jq", "xh", "glow", "yq", "gdu", "k9s", "kdash", "task"}) {
    EXPECT_TRUE(v.IsCommandAllowed(ok)) << ok;
    EXPECT_TRUE(v.ValidateCommand(ok)) << ok;
  }
  // The whole string is compared, so a different case, surrounding spaces, a full path or added
  // arguments make a command unknown.
  for (const char* bad : {"curl", "JQ", "jq ", " jq", "/usr/bin/jq", "", "jq -C"}) {
    EXPECT_FALSE(v.IsCommandAllowed(bad)) << bad;
    expectFailure(v.ValidateCommand(bad), kCommandNotAllowed,
                  std::string("command not in whitelist: '") + bad +
                      "' (allowed: fzf, jq, xh, glow, yq, gdu, k9s, kdash, task)");
  }
}

TEST(Validator, ArgsFragmentsSubstitutionAndTraversal) {
  struct Case {
    std::string arg;
    const ErrorKind* kind;
    std::string message;
  };
  const std::string meta = "shell metacharacters not allowed: ";
  const std::string trav = "path traversal attempt detected: ";
  // Fragments are tried in a fixed order, so the message names the first one in that list and not
  // the leftmost in the text. Command substitution needs both $( and a closing parenthesis, but in
  // no particular order, so )x$( fails while either half alone passes. ~root/ counts only at the
  // start of the argument, and .. needs a following slash.
  const std::vector<Case> cases = {
      {"-C", nullptr, ""},
      {".items[] | .name", &kShellMetachars, meta + "'|' in '.items[] | .name'"},
      {"a||b", &kShellMetachars, meta + "'|' in 'a||b'"},
      {"out>>file", &kShellMetachars, meta + "'>' in 'out>>file'"},
      {"x<<EOF", &kShellMetachars, meta + "'<' in 'x<<EOF'"},
      {"a&&b", &kShellMetachars, meta + "'&&' in 'a&&b'"},
      {"a&b", &kShellMetachars, meta + "'&' in 'a&b'"},
      {"a;b", &kShellMetachars, meta + "';' in 'a;b'"},
      {"`id`", &kShellMetachars, meta + "'`' in '`id`'"},
      {"<>", &kShellMetachars, meta + "'>' in '<>'"},  // list order, not position
      {"$(id)", &kShellMetachars, meta + "command substitution $()"},
      {")x$(", &kShellMetachars, meta + "command substitution $()"},
      {"$(id)|x", &kShellMetachars, meta + "command substitution $()"},  // checked first
      {"$(only", nullptr, ""},
      {"only)", nullptr, ""},
      {"../secret", &kPathTraversal, trav + "'../secret'"},
      {"a/../b", &kPathTraversal, trav + "'a/../b'"},
      {"/etc/passwd", &kPathTraversal, trav + "'/etc/passwd'"},
      {"~root/.ssh", &kPathTraversal, trav + "'~root/.ssh'"},
      {"x~root/", nullptr, ""},
      {"..\\windows", nullptr, ""},
      {"/etc", nullptr, ""},
      {"..", nullptr, ""},
      {"a;../b", &kShellMetachars, meta + "';' in 'a;../b'"},  // fragments before traversal
  };
  Validator v = NewValidator();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    // The valid -r in front makes sure that later arguments are checked as well.
    auto st = v.ValidateArgs({"-r", c.arg});
    if (c.kind == nullptr) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      expectFailure(st, *c.kind, c.message);
    }
  }
  // The first failing argument is reported.
  expectFailure(v.ValidateArgs({"../a", "b|c"}), kPathTraversal, trav + "'../a'");
}

TEST(Validator, ParamNames) {
  Validator v = NewValidator();
  EXPECT_TRUE(v.ValidateParamNames({"my_param", "42", "URL", "_"}));
  EXPECT_TRUE(v.ValidateParamNames({}));
  // The name must match as a whole: a trailing newline is refused just like a dash or a space, and
  // é is not accepted as a letter.
  for (const char* bad : {"my-param", "", "url\n", "a b", "é", "x$"}) {
    expectFailure(v.ValidateParamNames({"ok", bad}), kInvalidParamName,
                  std::string("invalid parameter name (use alphanumeric and underscore only): '") +
                      bad + "'");
  }
}

TEST(Validator, ParamUsageAgreement) {
  Validator v = NewValidator();
  EXPECT_TRUE(v.ValidateParamUsage({"GET", "${url}"}, {"url"}));
  // Neither order nor repetition matters: a is used twice and declared twice, and both lists still
  // agree.
  EXPECT_TRUE(v.ValidateParamUsage({"${a}${b}", "x${a}y"}, {"b", "a", "a"}));
  // None of these is a placeholder: a dash in the name, no braces, no name, no closing brace. They
  // count as plain text and need no declaration.
  EXPECT_TRUE(v.ValidateParamUsage({"${my-param}", "$url", "${}", "${url"}, {}));
  // Names are compared with case. Both rules are broken here, as URL is undeclared too, and the
  // unused declaration is reported.
  expectFailure(v.ValidateParamUsage({"${URL}"}, {"url"}), kParamNotUsed,
                "parameter declared but not used in args: 'url'");
  expectFailure(v.ValidateParamUsage({"${url}"}, {}), kParamNotDeclared,
                "parameter used in args but not declared in params: '${url}'");
  // Declared-but-unused is reported before used-but-undeclared.
  expectFailure(v.ValidateParamUsage({"${x}"}, {"y"}), kParamNotUsed,
                "parameter declared but not used in args: 'y'");
}

TEST(Validator, ValidateAliasRunsChecksInOrder) {
  Validator v = NewValidator();
  Alias a = validAlias();
  a.Command = "curl";
  a.Args = {"a|b"};
  // From here on one problem is fixed at a time while a later one is already in place, so each
  // step proves the order: command, arguments, parameter names, then usage.
  EXPECT_TRUE(Is(v.ValidateAlias(a).error(), kCommandNotAllowed));
  a.Command = "jq";
  a.Params = {"bad-name"};
  EXPECT_TRUE(Is(v.ValidateAlias(a).error(), kShellMetachars));
  a.Args = {"${x}"};
  EXPECT_TRUE(Is(v.ValidateAlias(a).error(), kInvalidParamName));
  a.Params = {"y"};
  EXPECT_TRUE(Is(v.ValidateAlias(a).error(), kParamNotUsed));
  a.Params = {"x"};
  EXPECT_TRUE(v.ValidateAlias(a));
}

TEST(Validator, SanitizeParamValue) {
  struct Case {
    std::string value;
    const ErrorKind* kind;
    std::string message;
  };
  const std::string meta = "shell metacharacters not allowed: ";
  // These rules differ from those for stored arguments. A lone ) or $( is refused here, whereas
  // ValidateArgs accepts either half, and /etc/passwd and ~root/x pass here but fail there. The
  // message leaves out the value; the executor adds it together with the parameter name.
  const std::vector<Case> cases = {
      {"https://example.com/a?b=c", nullptr, ""},
      {"with spaces and \"quotes\" and 'single'", nullptr, ""},
      {"~root/x", nullptr, ""},
      {"/etc/passwd", nullptr, ""},
      {"a;b", &kShellMetachars, meta + "';' in parameter value"},
      {"a)", &kShellMetachars, meta + "')' in parameter value"},
      {"$(x", &kShellMetachars, meta + "'$(' in parameter value"},
      {"a||b", &kShellMetachars, meta + "'|' in parameter value"},
      {"x>y", &kShellMetachars, meta + "'>' in parameter value"},
      {"`", &kShellMetachars, meta + "'`' in parameter value"},
      {"&&", &kShellMetachars, meta + "'&&' in parameter value"},
      {"../x", &kPathTraversal, "path traversal attempt detected: in parameter value"},
  };
  Validator v = NewValidator();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto st = v.SanitizeParamValue(c.value);
    if (c.kind == nullptr) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      expectFailure(st, *c.kind, c.message);
    }
  }
}

TEST(Placeholders, LeftmostNonOverlapping) {
  auto names = [](std::string_view arg) {
    std::vector<std::string> out;
    for (const auto& p : FindPlaceholders(arg)) out.emplace_back(p.name);
    return out;
  };
  EXPECT_EQ(names("${a}${b}"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(names("$${a}"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(names("${${a}}"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(names("${a-b}${c}"), (std::vector<std::string>{"c"}));
  EXPECT_EQ(names("${}${"), (std::vector<std::string>{}));
  // Defaults: up to the first closing brace; an unclosed one is no placeholder.
  EXPECT_EQ(names("${a:-x}${b:-}"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(names("${a:-x"), (std::vector<std::string>{}));
  auto found = FindPlaceholders("u=${url:-https://x/?a=1}/${b}");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0].has_default);
  EXPECT_EQ(found[0].default_value, "https://x/?a=1");
  EXPECT_EQ(found[0].begin, 2u);
  EXPECT_EQ(found[0].end, 24u);
  EXPECT_FALSE(found[1].has_default);
}

// The path rules of each system: Windows reads "\\" as a separator, drive letters and UNC
// paths; POSIX keeps its own rules and treats a backslash as an ordinary character.
TEST(PathEscape, EachSystemsRules) {
  struct Case {
    const char* arg;
    bool posix;
    bool windows;
  };
  const Case cases[] = {
      {"../x", true, true},
      {"a/../b", true, true},
      {"/etc/passwd", true, true},
      {"..\\x", false, true},
      {"a\\..\\b", false, true},
      {"\\\\server\\share", false, true},
      {"//server/share", false, true},
      {"\\\\?\\C:\\x", false, true},
      {"C:\\Windows\\System32", false, true},
      {"--out=d:/WINDOWS/x", false, true},
      {"c:\\windows", false, true},
      {"C:\\Users\\me\\file.txt", false, false},
      {"C:\\WindowsApps", false, false},
      {"..", false, false},
      {"a..b\\c", false, false},
      {"\\x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPathEscape(c.arg, false), c.posix) << c.arg;
    EXPECT_EQ(IsPathEscape(c.arg, true), c.windows) << c.arg;
  }
}

}  // namespace
}  // namespace torvane::alias
