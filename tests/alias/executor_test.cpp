/*
 * Checks how an executor turns an alias and the values given for one run into a command and its
 * argument list. Values pair with parameters by position, gaps are filled from defaults or an ask
 * callback, and leftover values go to the end. The tests go through Execute, except the last,
 * which calls SubstituteParams directly. Failures are compared by kind and exact message, so a
 * change of wording breaks them too.
 */
#include "alias/executor.hpp"

#include <gtest/gtest.h>

namespace torvane::alias {
namespace {

using Strings = std::vector<std::string>;

// Execute refuses an alias without a usage, so the fields that don't vary get fixed non-empty
// text, and jq is a command the validator accepts.
Alias withParams(Strings args, Strings params) {
  return Alias{.Name = "t",
               .Description = "d",
               .Command = "jq",
               .Args = std::move(args),
               .Params = std::move(params),
               .Usage = "u"};
}

TEST(Executor, PairsValuesAndAppendsExtras) {
  Executor ex = NewExecutor(NewValidator());
  // With one parameter and two values, "name" fills the placeholder inside ".${field}" to give
  // ".name", and "data.json" has no parameter left, so it is appended.
  auto r = ex.Execute(withParams({"-r", ".${field}"}, {"field"}), {"name", "data.json"});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->command, "jq");
  EXPECT_EQ(r->args, (Strings{"-r", ".name", "data.json"}));

  // Values keep spaces and quotes and stay one argument each.
  r = ex.Execute(withParams({"GET", "${url}", "h:${tok}"}, {"url", "tok"}),
                 {"https://x/a b", "it's \"q\"", "extra one"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->args, (Strings{"GET", "https://x/a b", "h:it's \"q\"", "extra one"}));

  // No parameters: extra arguments are appended unchanged.
  r = ex.Execute(withParams({"-C", "."}, {}), {"file.json", "--tab"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->args, (Strings{"-C", ".", "file.json", "--tab"}));
}

TEST(Executor, MissingValuesTakeTheDefaultThenTheAnswer) {
  Executor ex = NewExecutor(NewValidator());
  // The placeholders differ in what a missing value means: url has a default, q has none and must
  // be asked for, and n has an empty default, which still counts as one and gives "n=".
  Alias a = withParams({"GET", "${url:-https://x/}", "${q}", "n=${n:-}"}, {"url", "q", "n"});
  struct Case {
    Strings values;
    std::optional<std::string> answer;  // what the user types for q; nullopt: no terminal
    Strings want;                       // empty: refused
  };
  const std::vector<Case> cases = {
      {{"https://y/", "a", "3"}, std::nullopt, {"GET", "https://y/", "a", "n=3"}},
      {{"https://y/", "a"}, std::nullopt, {"GET", "https://y/", "a", "n="}},
      {{}, "typed", {"GET", "https://x/", "typed", "n="}},
      {{}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    Strings asked;
    auto r =
        ex.Execute(a, c.values, [&](const std::string& name) -> Result<std::optional<std::string>> {
          asked.push_back(name);
          return c.answer;
        });
    if (c.want.empty()) {
      ASSERT_FALSE(r);
      // The 3 counts the parameters with defaults too, while the brackets name only q, the one
      // that could not be filled.
      EXPECT_EQ(r.error().Message(),
                "wrong number of parameters: expected at least 3, got 0 (missing q)");
      EXPECT_TRUE(Is(r.error(), kWrongParamCount));
    } else {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->args, c.want);
    }
    // Only the parameter without a value and without a default is asked for.
    EXPECT_EQ(asked, c.values.size() < 2 ? Strings{"q"} : Strings{}) << c.values.size();
  }
  // An answer is checked like a value given on the command line.
  auto bad = ex.Execute(a, {}, [](const std::string&) -> Result<std::optional<std::string>> {
    return std::optional<std::string>("x;y");
  });
  ASSERT_FALSE(bad);
  EXPECT_TRUE(Is(bad.error(), kShellMetachars));
}

// Each position needs its own value even when the name repeats: with "a" and "b" the second p
// wins, and with "a" alone the run is refused.
TEST(Executor, DuplicateParameterLaterWins) {
  auto r = NewExecutor(NewValidator()).Execute(withParams({"${p}"}, {"p", "p"}), {"a", "b"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->args, Strings{"b"});
  EXPECT_FALSE(NewExecutor(NewValidator()).Execute(withParams({"${p}"}, {"p", "p"}), {"a"}));
}

TEST(Executor, Failures) {
  struct Case {
    Alias alias;
    Strings values;
    const ErrorKind* kind;
    std::string message;
  };
  // For "f(x)" the message names ')' although '(' stands earlier, so the reported character need
  // not be the first in the value. The alias's own arguments are checked as well, as "a|b" shows,
  // under a different prefix.
  const std::vector<Case> cases = {
      {withParams({"${a}", "${b}"}, {"a", "b"}),
       {"1"},
       &kWrongParamCount,
       "wrong number of parameters: expected at least 2, got 1 (missing b)"},
      {withParams({"${a}"}, {"a"}),
       {"x;y"},
       &kShellMetachars,
       "invalid parameter 'a' (value: \"x;y\"): shell metacharacters not allowed: ';' in "
       "parameter value"},
      {withParams({"${a}"}, {"a"}),
       {"f(x)"},
       &kShellMetachars,
       "invalid parameter 'a' (value: \"f(x)\"): shell metacharacters not allowed: ')' in "
       "parameter value"},
      {withParams({"${a}"}, {"a"}),
       {"../up\n"},
       &kPathTraversal,
       "invalid parameter 'a' (value: \"../up\\n\"): path traversal attempt detected: in "
       "parameter value"},
      {withParams({"${a}"}, {"a"}),
       {"ok", "x>y"},
       &kShellMetachars,
       "invalid extra argument (value: \"x>y\"): shell metacharacters not allowed: '>' in "
       "parameter value"},
      {withParams({}, {}),
       {"\"q\"|"},
       &kShellMetachars,
       "invalid extra argument (value: \"\\\"q\\\"|\"): shell metacharacters not allowed: '|' "
       "in parameter value"},
      {withParams({"a|b"}, {}),
       {},
       &kShellMetachars,
       "security validation failed: shell metacharacters not allowed: '|' in 'a|b'"},
      {withParams({}, {}), {}, nullptr, ""},
  };
  Executor ex = NewExecutor(NewValidator());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = ex.Execute(c.alias, c.values);
    // The row with a null kind must succeed, so it has no error to compare.
    if (c.kind == nullptr) {
      EXPECT_TRUE(r);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
    EXPECT_TRUE(Is(r.error(), *c.kind));
  }
  Alias no_usage = withParams({}, {});
  no_usage.Usage.clear();
  auto r = ex.Execute(no_usage, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid alias: alias usage is required");
  // A value beginning with ~root/ is allowed.
  EXPECT_TRUE(ex.Execute(withParams({"${a}"}, {"a"}), {"~root/x"}));
}

TEST(Executor, SubstituteParamsSinglePass) {
  Executor ex = NewExecutor(NewValidator());
  // Inserted text is not scanned again: with a as "${b}", the first entry becomes "${b}B", not
  // "BB". Names without a value stay as written, and so does "${a-b}".
  const Strings args = {"${a}${b}", "${a}-${missing}", "${a-b}", "$${a}}"};
  EXPECT_EQ(ex.SubstituteParams(args, {}), args);
  EXPECT_EQ(ex.SubstituteParams(args, {{"a", "${b}"}, {"b", "B"}}),
            (Strings{"${b}B", "${b}-${missing}", "${a-b}", "$${b}}"}));
}

}  // namespace
}  // namespace torvane::alias
