/*
 * Checks the path of aliases to and from disk: the encoder's exact text, the parser's refusals,
 * and a manager that keeps the aliases of one directory in a file. The manager tests open several
 * managers on the same directory to stand for separate runs, so what one writes the next must read
 * back. Many of them take the file's bytes before a refused operation and compare them afterwards,
 * which shows that a failure stores nothing. Manager errors carry the inner error's text behind a
 * prefix, and its kind can still be matched through the wrapping.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "alias/manager.hpp"
#include "alias/parser.hpp"
#include "alias/writer.hpp"
#include "support/process.hpp"

namespace torvane::alias {
namespace {

using testing::ReadFileOrEmpty;
using testing::TempDir;
using testing::WriteFileOrDie;

// ShortName stays empty on purpose: tests that need one set it, and the others rely on the manager
// working with a generated one.
Alias makeAlias(std::string name, std::string command = "jq",
                std::vector<std::string> args = {"-C", "."}) {
  Alias a;
  a.Name = std::move(name);
  a.Description = "Pretty print JSON";
  a.Command = std::move(command);
  a.Args = std::move(args);
  a.Usage = "jq-pretty";
  return a;
}

// Pins the bytes of the format. Tables come out in name order, not in the order of insertion, and
// a name with a space or a dot is quoted while jq-pretty stays bare. Strings use single quotes
// until the text holds a single quote or a control character, as in "it's" or the description with
// a line break. Empty short names and parameter lists are still written.
TEST(AliasWriter, ExactShape) {
  AliasFile f;
  Alias a = makeAlias("jq-pretty");
  a.ShortName = "jqprt";
  f.Aliases["jq-pretty"] = a;
  Alias b = makeAlias("api test", "xh", {"GET", "${url}", "it's"});
  b.Params = {"url"};
  b.Description = "line\nbreak\ttab \"q\"";
  b.Usage = "api test <url>";
  f.Aliases["api test"] = b;
  f.Aliases["v1.2"] = makeAlias("v1.2");
  auto out = EncodeAliasFile(f);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out,
            "[alias]\n"
            "[alias.'api test']\n"
            "short = ''\n"
            "description = \"line\\nbreak\\ttab \\\"q\\\"\"\n"
            "command = 'xh'\n"
            "args = ['GET', '${url}', \"it's\"]\n"
            "params = ['url']\n"
            "usage = 'api test <url>'\n"
            "[alias.jq-pretty]\n"
            "short = 'jqprt'\n"
            "description = 'Pretty print JSON'\n"
            "command = 'jq'\n"
            "args = ['-C', '.']\n"
            "params = []\n"
            "usage = 'jq-pretty'\n"
            "[alias.'v1.2']\n"
            "short = ''\n"
            "description = 'Pretty print JSON'\n"
            "command = 'jq'\n"
            "args = ['-C', '.']\n"
            "params = []\n"
            "usage = 'jq-pretty'\n");
  // Without aliases the header alone is written, so the file is not empty, which the parser
  // reports as a different error.
  EXPECT_EQ(*EncodeAliasFile(AliasFile{}), "[alias]\n");
}

TEST(AliasWriter, RefusesInvalidUTF8) {
  AliasFile f;
  f.Aliases["x"] = makeAlias("x");
  // 0xC3 starts a two-byte UTF-8 sequence and needs a continuation byte from 0x80 to 0xBF next;
  // '(' is 0x28, so the text is malformed.
  f.Aliases["x"].Description = "bad \xC3(";
  EXPECT_FALSE(EncodeAliasFile(f));
}

TEST(AliasWriter, RoundTripsAwkwardNames) {
  // Each of these names but the first strains the quoting of keys. Unquoted, "dotted.name" would
  // mean a table inside a table and '#' would start a comment; "a'b\"c" holds both kinds of quote,
  // so single quotes cannot hold it. The empty name is legal in TOML only when quoted.
  const std::vector<std::string> names = {
      "plain",   "with space", "dotted.name", "it's", "say \"hi\"", "back\\slash", "日本語",
      "tab\tin", "",           "a'b\"c",      "[x]",  "=",          "#hash"};
  AliasFile f;
  for (const auto& n : names) {
    Alias a = makeAlias(n, "yq", {"-o=json", "it's \"quoted\"", "ünï", "a\\b"});
    a.ShortName = n.empty() ? "" : "s";
    // TOML forbids a raw 0x01 inside a string, so this description survives only if the encoder
    // escapes it.
    a.Description = "desc with 'single' and \x01 control";
    f.Aliases[n] = a;
  }
  auto bytes = EncodeAliasFile(f);
  ASSERT_TRUE(bytes);
  auto parsed = NewParser(NewValidator()).Parse(*bytes);
  ASSERT_TRUE(parsed) << parsed.error().Message() << "\n" << *bytes;
  // Comparing the counts catches two names that were written as the same key, or a name that split
  // into nested tables.
  ASSERT_EQ(parsed->Aliases.size(), names.size());
  for (const auto& n : names) {
    auto it = parsed->Aliases.find(n);
    ASSERT_NE(it, parsed->Aliases.end()) << n;
    const Alias& got = it->second;
    const Alias& want = f.Aliases[n];
    EXPECT_EQ(got.Name, n);
    EXPECT_EQ(got.ShortName, want.ShortName);
    EXPECT_EQ(got.Description, want.Description);
    EXPECT_EQ(got.Command, want.Command);
    EXPECT_EQ(got.Args, want.Args);
    EXPECT_EQ(got.Params, want.Params);
    EXPECT_EQ(got.Usage, want.Usage);
  }
}

TEST(AliasParser, Errors) {
  struct Case {
    std::string doc;
    const ErrorKind* kind;
    std::string prefix;  // start of the message
  };
  // A file of zero bytes and one that holds no alias are different errors. One bad alias refuses
  // the whole file even after a good one, and the message names the bad one. The byte string with
  // \xcf\x94 is split in two because the 'e' that follows would otherwise be read as another hex
  // digit of the escape.
  const std::vector<Case> cases = {
      {"", &kEmptyFile, "empty .trove file"},
      {"[alias]\n", &kNoAliases, "no aliases defined in .trove file"},
      {"# nothing\n", &kNoAliases, "no aliases defined in .trove file"},
      {"[alias\n", &kInvalidTOML, "invalid TOML syntax: "},
      {"[alias.x]\ndescription = 5\n", &kInvalidTOML, "invalid TOML syntax: "},
      {"[alias.x]\nargs = 'one'\n", &kInvalidTOML, "invalid TOML syntax: "},
      {"[alias.x]\nargs = [1]\n", &kInvalidTOML, "invalid TOML syntax: "},
      {"alias = 3\n", &kInvalidTOML, "invalid TOML syntax: "},
      {"[alias]\nx = 'y'\n", &kInvalidTOML, "invalid TOML syntax: "},
      // Found by fuzzing: the TOML library's whitespace test was undefined for such characters.
      {"[alias-]\n[alias.json\xcf\x94"
       "eys]\n",
       &kInvalidTOML, "invalid TOML syntax: "},
      {"[alias.x]\ndescription = 'd'\ncommand = 'jq'\n", &kUsageRequired,
       "alias 'x': alias usage is required"},
      {"[alias.ok]\ndescription='d'\ncommand='jq'\nusage='u'\n"
       "[alias.bad]\ndescription='d'\ncommand='curl'\nusage='u'\n",
       &kCommandNotAllowed, "alias 'bad': command not in whitelist: 'curl'"},
  };
  Parser p = NewParser(NewValidator());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto r = p.Parse(c.doc);
    ASSERT_FALSE(r);
    EXPECT_TRUE(Is(r.error(), *c.kind)) << r.error().Message();
    // Only the start is compared because after "invalid TOML syntax: " comes detail that these
    // rows do not pin down.
    EXPECT_TRUE(r.error().Message().starts_with(c.prefix)) << r.error().Message();
  }
}

// An inline table under a quoted key is read like a [alias.name] section. The unknown keys sit at
// both levels, "other" at the top and "extra" inside the alias, and neither is an error.
TEST(AliasParser, AcceptsAnyShapeAndIgnoresUnknownKeys) {
  auto r = NewParser(NewValidator())
               .Parse(
                   "other = 1\n[alias]\n\"my alias\" = { description = \"d\", command = "
                   "\"jq\", usage = \"u\", extra = 7 }\n");
  ASSERT_TRUE(r) << r.error().Message();
  const Alias& a = r->Aliases.at("my alias");
  EXPECT_EQ(a.Name, "my alias");
  EXPECT_TRUE(a.Args.empty());
  EXPECT_TRUE(a.ShortName.empty());
  // The document gives no creation time, so the parser has to fill one in.
  EXPECT_NE(a.CreatedAt, TimePoint{});
}

TEST(AliasParser, ParseFileErrors) {
  TempDir dir;
  Parser p = NewParser(NewValidator());
  auto missing = p.ParseFile(dir / "none.trove");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(Is(missing.error(), kFileNotFound));
  EXPECT_EQ(missing.error().Message(), ".trove file not found: " + (dir / "none.trove"));
  // A directory exists but cannot be read as a file, which gives a different kind from a missing
  // path.
  auto unreadable = p.ParseFile(dir.path());  // a directory
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(Is(unreadable.error(), kFileNotReadable)) << unreadable.error().Message();
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// directory and no alias file.
class ManagerTest : public ::testing::Test {
 protected:
  std::string scripts() const { return tmp_ / "scripts"; }
  std::string file() const { return tmp_ / "scripts/aliases.trove"; }
  // Each call builds a separate manager that loads what is on disk at that moment, so open() is
  // how a test checks what was really saved. The check inside is EXPECT because ASSERT returns
  // without a value and does not compile in a function that returns a Manager.
  Manager open() {
    auto m = NewManager(scripts());
    EXPECT_TRUE(m) << m.error().Message();
    return std::move(*m);
  }
  TempDir tmp_;
};

// Opening a manager creates the directory but not the file, and a missing file counts as an empty
// store. The file appears with the first Set.
TEST_F(ManagerTest, NoFileThenFirstSetCreatesIt) {
  Manager m = open();
  EXPECT_TRUE(std::filesystem::is_directory(scripts()));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(m.List()->empty());
  EXPECT_EQ(m.Count(), 0);
  ASSERT_TRUE(m.Set(makeAlias("jq-pretty")));
  EXPECT_EQ(m.GetAliasFile(), file());
  // The word struct is needed because the function stat has the same name as the type.
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions: the owner
  // may write, everyone may read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(open().Count(), 1);
}

TEST_F(ManagerTest, SetGetDeleteAndEmptyHeader) {
  Manager m = open();
  auto now = std::chrono::system_clock::now();
  // The clock reads the local variable by reference, so moving now forward moves the manager's
  // time. Without the added second the two updates could carry the same time and the strict
  // comparison below would fail.
  m.SetClock([&now] { return now; });
  ASSERT_TRUE(m.Set(makeAlias("jq-pretty")));
  auto first = m.Get("jq-pretty");
  ASSERT_TRUE(first);
  now += std::chrono::seconds(1);
  Alias changed = makeAlias("jq-pretty", "jq", {"-r"});
  ASSERT_TRUE(m.Set(changed));
  auto second = m.Get("jq-pretty");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Args, std::vector<std::string>{"-r"});
  // The second Set passes a newly built alias, so the creation time must come from the stored one
  // it replaces.
  EXPECT_EQ(second->CreatedAt, first->CreatedAt);
  EXPECT_GT(second->UpdatedAt, first->UpdatedAt);

  auto wrong_case = m.Get("JQ-Pretty");
  ASSERT_FALSE(wrong_case);
  EXPECT_TRUE(Is(wrong_case.error(), kAliasNotFound));
  EXPECT_EQ(wrong_case.error().Message(), "alias not found: JQ-Pretty");

  ASSERT_TRUE(m.Delete("jq-pretty"));
  EXPECT_EQ(ReadFileOrEmpty(file()), "[alias]\n");
  auto again = m.Delete("jq-pretty");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "alias not found: jq-pretty");
  // The parser on its own refuses a file that holds just the header, but the manager must load it
  // as an empty store, or deleting the last alias would leave a store that cannot be opened.
  Manager fresh = open();
  EXPECT_EQ(fresh.Count(), 0);
}

TEST_F(ManagerTest, SetWrapsValidationFailuresAndKeepsFile) {
  Manager m = open();
  ASSERT_TRUE(m.Set(makeAlias("keep")));
  const std::string before = ReadFileOrEmpty(file());
  Alias long_desc = makeAlias("x");
  // One character over the limit of 200.
  long_desc.Description = std::string(201, 'd');
  auto st = m.Set(long_desc);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid alias: alias description too long (max 200 chars)");
  auto sec = m.Set(makeAlias("x", "curl"));
  ASSERT_FALSE(sec);
  // A command outside the whitelist is reported under another prefix than a broken field rule such
  // as the length above.
  EXPECT_TRUE(sec.error().Message().starts_with(
      "security validation failed: command not in whitelist: 'curl'"));
  EXPECT_EQ(ReadFileOrEmpty(file()), before);
}

TEST_F(ManagerTest, GetByShortName) {
  Manager m = open();
  ASSERT_TRUE(m.Set(makeAlias("jq-pretty")));
  // The alias was stored without a short name, so "jqprt" is the generated one. Once "jqp" is
  // stored explicitly, it takes the place of the generated name, which then finds nothing.
  auto found = m.GetByShortName("jqprt");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Name, "jq-pretty");
  EXPECT_FALSE(m.GetByShortName("jq-pretty"));  // the name itself is not compared
  EXPECT_FALSE(m.GetByShortName("JQPRT"));
  Alias stored = makeAlias("jq-pretty");
  stored.ShortName = "jqp";
  ASSERT_TRUE(m.Set(stored));
  auto miss = m.GetByShortName("jqprt");
  ASSERT_FALSE(miss);
  EXPECT_TRUE(Is(miss.error(), kAliasNotFound));
  EXPECT_EQ(miss.error().Message(), "alias not found: short name 'jqprt'");
  EXPECT_TRUE(m.GetByShortName("jqp"));
}

// Both managers are opened before the file exists, so each later count can be right only if it
// notices the other's write. The Set through b must also keep "one", or a would count 1 instead of
// 2. Removing the file brings the count back to 0.
TEST_F(ManagerTest, ReloadsWhenAnotherRunChangesTheFile) {
  Manager a = open();
  Manager b = open();
  ASSERT_TRUE(a.Set(makeAlias("one")));
  EXPECT_EQ(b.Count(), 1);
  ASSERT_TRUE(b.Set(makeAlias("two")));
  EXPECT_EQ(a.Count(), 2);
  std::filesystem::remove(file());
  EXPECT_EQ(a.Count(), 0);
}

TEST_F(ManagerTest, UnloadableStoreFailsEveryOperationAndStaysUntouched) {
  std::filesystem::create_directories(scripts());
  // The three documents fail at different stages: no content, broken syntax, and valid TOML with a
  // command that is not allowed. Unlike a missing file, an existing one that cannot be loaded must
  // stop the manager from opening, and its bytes must stay as they were.
  const std::vector<std::string> docs = {"", "[alias.x\n",
                                         "[alias.x]\ndescription='d'\ncommand='rm'\nusage='u'\n"};
  for (const auto& doc : docs) {
    SCOPED_TRACE(doc);
    WriteFileOrDie(file(), doc);
    auto m = NewManager(scripts());
    ASSERT_FALSE(m);
    EXPECT_TRUE(
        m.error().Message().starts_with("failed to load aliases: failed to parse alias "
                                        "file: "))
        << m.error().Message();
    EXPECT_EQ(ReadFileOrEmpty(file()), doc);
  }
  WriteFileOrDie(file(), "");
  auto m = NewManager(scripts());
  EXPECT_EQ(m.error().Message(),
            "failed to load aliases: failed to parse alias file: empty .trove file");
  // The kind is still found under the two prefixes that loading adds to the message.
  EXPECT_TRUE(Is(m.error(), kEmptyFile));
}

TEST_F(ManagerTest, ImportIsAllOrNothingOnParseErrors) {
  Manager m = open();
  ASSERT_TRUE(m.Set(makeAlias("existing")));
  const std::string before = ReadFileOrEmpty(file());
  const std::string bad = tmp_ / "bad.trove";
  // The valid alias comes first, so an import that stored entries while reading would leave "good"
  // behind before it reached the refused one.
  WriteFileOrDie(bad,
                 "[alias.good]\ndescription='d'\ncommand='jq'\nusage='u'\n"
                 "[alias.evil]\ndescription='d'\ncommand='bash'\nargs=['-c']\nusage='u'\n");
  auto r = m.ImportFromFile(bad);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with(
      "failed to parse import file: alias 'evil': command not in whitelist: 'bash'"))
      << r.error().Message();
  EXPECT_EQ(ReadFileOrEmpty(file()), before);

  const std::string good = tmp_ / "good.trove";
  WriteFileOrDie(good,
                 "[alias.existing]\ndescription='new'\ncommand='yq'\nusage='u'\n"
                 "[alias.'with space']\nshort='ws'\ndescription='d'\ncommand='jq'\nusage='u'\n");
  // The caller hears of every alias stored, with the one of the same name it replaced.
  std::vector<std::string> told;
  // The second half of each entry is empty for a new alias and otherwise gives access to the one
  // that was replaced, so the old command is still readable after the import.
  auto n = m.ImportFromFile(good, [&told](const std::vector<StoredAlias>& stored) {
    for (const auto& [a, replaced] : stored) {
      told.push_back(a.Name + " " + a.Command + (replaced ? " replaces " + replaced->Command : ""));
    }
  });
  ASSERT_TRUE(n) << n.error().Message();
  // The result counts replaced aliases as well as new ones: here one of each.
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(told, (std::vector<std::string>{"existing yq replaces jq", "with space jq"}));
  EXPECT_EQ(m.Get("existing")->Command, "yq");
  EXPECT_EQ(m.Get("with space")->ShortName, "ws");
}

// `torvane <word>` runs the command of that word before any alias, so a short name equal to one
// would never run: refused wherever aliases come in, given or generated, and nothing is stored.
TEST_F(ManagerTest, ShortNamesThatAreCommandWordsAreRefused) {
  Manager m = open();
  Alias generated = makeAlias("generated-name");
  ASSERT_FALSE(generated.GenerateShortName().empty());
  // The third word is the short name that "generated-name" would get by itself, so that alias is
  // refused although it sets none.
  m.SetReservedWords({"secret", "plugin", generated.GenerateShortName()});
  ASSERT_TRUE(m.Set(makeAlias("existing")));
  const std::string before = ReadFileOrEmpty(file());
  Alias allowed = makeAlias("mine");
  allowed.ShortName = "Secret";  // words are compared exactly
  ASSERT_TRUE(m.Set(allowed));
  // This is the state with "existing" and "mine" stored. The refusals further down are compared
  // with it, not with the earlier copy.
  const std::string with_bare = ReadFileOrEmpty(file());

  Alias given = makeAlias("mine");
  given.ShortName = "secret";
  auto set = m.Set(given);
  ASSERT_FALSE(set);
  EXPECT_TRUE(Is(set.error(), kShortNameTaken));
  EXPECT_EQ(set.error().Message(),
            "short name 'secret' of alias 'mine' is the command 'torvane secret', which never "
            "runs an alias");
  EXPECT_FALSE(m.Set(generated));
  EXPECT_EQ(ReadFileOrEmpty(file()), with_bare);
  EXPECT_EQ(m.Get("mine")->ShortName, "Secret");

  // The first alias in this file is acceptable and the second takes a reserved word. All short
  // names must therefore be checked before anything is stored.
  const std::string import = tmp_ / "import.trove";
  WriteFileOrDie(import,
                 "[alias.a-first]\ndescription='d'\ncommand='jq'\nusage='u'\n"
                 "[alias.zz]\nshort='plugin'\ndescription='d'\ncommand='jq'\nusage='u'\n");
  auto imported = m.ImportFromFile(import);
  ASSERT_FALSE(imported);
  EXPECT_TRUE(Is(imported.error(), kShortNameTaken));
  EXPECT_TRUE(
      imported.error().Message().starts_with("failed to import alias 'zz': short name "
                                             "'plugin'"))
      << imported.error().Message();
  EXPECT_FALSE(m.Get("a-first")) << "the alias before the refused one was stored";

  const std::string tmpl = tmp_ / "tmpl.trove";
  WriteFileOrDie(tmpl, "[alias.t]\nshort='secret'\ndescription='d'\ncommand='jq'\nusage='u'\n");
  // Force is on, so this shows that it does not override the check for reserved words.
  auto installed = m.InstallTemplateFile(tmpl, "t", true);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(Is(installed.error(), kShortNameTaken));
  EXPECT_EQ(ReadFileOrEmpty(file()), with_bare);
  // Proves that storing "mine" changed the file, so the comparisons with with_bare are not met by
  // a file that never changes.
  EXPECT_NE(before, with_bare);
}

TEST_F(ManagerTest, ExportWritesTheStore) {
  Manager m = open();
  ASSERT_TRUE(m.Set(makeAlias("jq-pretty")));
  const std::string out = tmp_ / "out.trove";
  // The old text is there to catch an export that overwrites without truncating, which would leave
  // its tail behind the new content.
  WriteFileOrDie(out, "old content that is much longer than the new one ............");
  ASSERT_TRUE(m.ExportToFile(out));
  EXPECT_EQ(ReadFileOrEmpty(out), ReadFileOrEmpty(file()));
  // The export does not create a missing parent directory; it fails.
  auto st = m.ExportToFile(tmp_ / "missing-dir/out.trove");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("failed to write export file: "));
}

// The origin survives a save and a fresh load (a second manager); imports and Set make the
// alias the user's, and only a template alias gives way to a template without force.
TEST_F(ManagerTest, TemplateAliasesAreMarkedAndOnlyTheyGiveWayToTemplates) {
  const std::string tmpl = tmp_ / "t.trove";
  WriteFileOrDie(tmpl,
                 "[alias.jq-pretty]\ndescription = 'From the template'\ncommand = 'jq'\n"
                 "usage = 'u'\n");
  Manager m = open();
  ASSERT_TRUE(m.InstallTemplateFile(tmpl, "jq-pretty", false));
  EXPECT_EQ(open().Get("jq-pretty")->Origin, AliasOrigin::Template);
  // A template alias is replaced by the next template.
  ASSERT_TRUE(open().InstallTemplateFile(tmpl, "jq-pretty", false));

  // Set with the same name turns the template's alias into the user's, which is what makes the
  // next install without force fail.
  ASSERT_TRUE(m.Set(makeAlias("jq-pretty")));
  EXPECT_EQ(open().Get("jq-pretty")->Origin, AliasOrigin::User);
  const std::string own = ReadFileOrEmpty(file());
  auto kept = open().InstallTemplateFile(tmpl, "jq-pretty", false);
  ASSERT_FALSE(kept);
  EXPECT_TRUE(Is(kept.error(), kNotFromTemplate)) << kept.error().Message();
  EXPECT_EQ(ReadFileOrEmpty(file()), own);
  // Force replaces even the user's own alias, and the alias is marked as coming from a template
  // again.
  ASSERT_TRUE(open().InstallTemplateFile(tmpl, "jq-pretty", true));
  EXPECT_EQ(open().Get("jq-pretty")->Description, "From the template");

  // An export carries the mark; importing it back drops it.
  const std::string exported = tmp_ / "export.trove";
  // The last change was made through another manager, so m must pick it up from the file before it
  // exports; its own last write was a user alias without the mark.
  ASSERT_TRUE(m.ExportToFile(exported));
  EXPECT_NE(ReadFileOrEmpty(exported).find("\norigin = 'template'\n"), std::string::npos);
  ASSERT_TRUE(open().ImportFromFile(exported));
  EXPECT_EQ(open().Get("jq-pretty")->Origin, AliasOrigin::User);
  // A user alias has no origin line at all, so the absence of the key is what stands for the user.
  EXPECT_EQ(ReadFileOrEmpty(file()).find("origin"), std::string::npos);
}

// The file defines two valid aliases, so the commands are not what gets it refused. Asking for
// either of them fails, as does asking for a name it lacks, and force makes no difference.
TEST_F(ManagerTest, TemplateFilesMayDefineOnlyTheirOwnAlias) {
  const std::string two = tmp_ / "two.trove";
  WriteFileOrDie(two,
                 "[alias.jq-pretty]\ndescription = 'd'\ncommand = 'jq'\nusage = 'u'\n"
                 "[alias.ls]\ndescription = 'd'\ncommand = 'jq'\nusage = 'u'\n");
  Manager m = open();
  for (const char* name : {"jq-pretty", "ls", "other"}) {
    auto st = m.InstallTemplateFile(two, name, true);
    ASSERT_FALSE(st) << name;
    EXPECT_TRUE(st.error().Message().starts_with("the template file ")) << st.error().Message();
    EXPECT_TRUE(st.error().Message().ends_with("; nothing was stored")) << st.error().Message();
  }
  // The store had no file to begin with, so its absence shows that none of the three attempts
  // wrote anything.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace torvane::alias
