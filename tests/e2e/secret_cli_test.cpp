// The `secret` commands end to end: the built program, a temporary HOME, real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>

#include "secret_pty.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

// Fixture for the `secret` tests. GoogleTest builds a new object for each test, so each one starts
// with its own empty `home_`. Within a test nothing is kept in memory between steps: each `run` is
// a separate process, and what one command leaves for the next is the files under `home_`. The
// path helpers and `plaintext` look at those files directly, so a test can check what was stored
// as well as what was printed.
class SecretCli : public ::testing::Test {
 protected:
  // Runs one command against this test's home. An empty `input` leaves `stdin_data` unset, so a
  // caller cannot tell "no input" from "empty input" here; tests that expect a cancelled prompt or
  // an empty value rely on that default. `env` adds variables for this run alone, and a `HOME` in
  // it points the command at another store.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                std::map<std::string, std::string> env = {}) {
    RunOptions o;
    if (!input.empty()) o.stdin_data = input;
    o.env = std::move(env);
    return RunTorvane(home_.path(), args, o);
  }
  // A store set up with a generated age key (fast: no scrypt).
  void initAge() {
    // An ASSERT returns only from the function it stands in, so a failure here marks the test
    // failed but does not stop the test body that called the helper.
    auto r = run({"secret", "init", "--method", "age"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // For set-up steps whose output does not matter. The failure message uses `args[1]`, the
  // subcommand, so `args` needs at least two elements.
  void ok(const std::vector<std::string>& args, const std::string& input = "") {
    auto r = run(args, input);
    ASSERT_EQ(r.status, 0) << args[1] << ": " << r.out << r.err;
  }
  // The decrypted database, read with the age command-line tool.
  std::string plaintext() {
    // Decrypting with the separate age tool proves that the file is in the standard format and not
    // just readable by torvane itself. It needs the matching key at `identityPath()`, so tests
    // that swap or move the key put it back first. `Run` is written with its full namespace
    // because the base class `::testing::Test` has a member of that name, which would be found
    // first. EXPECT is used since ASSERT cannot stand in a function that returns a value.
    auto r = torvane::testing::Run({"/usr/bin/age", "-d", "-i", identityPath(), dbPath()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  std::string dir() const { return home_ / ".torvane"; }
  std::string secretsDir() const { return home_ / ".torvane/secrets"; }
  std::string dbPath() const { return home_ / ".torvane/secrets/secrets.age"; }
  std::string identityPath() const { return home_ / ".torvane/secrets/identity.txt"; }

  TempDir home_;
};

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// comparison with 0700 also fails if one of those is set. When `stat` fails, the zeroed struct
// gives 0 after the failure has been recorded.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Names in `dir`, hidden ones included. The iterator gives them in no defined order, so they are
// sorted to allow comparison with a literal list; the reset test also relies on this order to find
// the backup. A directory that does not exist makes the iterator throw.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Today's date in local time, to match the dates the program prints. The result takes 10
// characters and a terminating null, which fits the 16-byte buffer.
std::string today() {
  time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char buf[16];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d", &local) == 0) return "";
  return buf;
}

TEST_F(SecretCli, InitByMenuWritesPrivateFilesThatAgeCanRead) {
  // Answers the menu with its third entry, which the checks below show to be the age method.
  auto r = run({"secret", "init"}, "3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The next message follows the prompt on the same line because input that does not come from a
  // terminal is not echoed, so no line end appears after the choice.
  EXPECT_NE(r.out.find("Enter choice [1-3]: Generating new age key at: " + identityPath() + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("  Method: age\n  Key: " + identityPath() + "\n  Database: " + dbPath() + "\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(modeOf(secretsDir()), 0700u);
  EXPECT_EQ(modeOf(dbPath()), 0600u);
  EXPECT_EQ(modeOf(identityPath()), 0600u);
  EXPECT_EQ(modeOf(dir() + "/config.toml"), 0644u);
  // The whole listing is compared, so a temporary file left behind by writing the database or the
  // key would fail here. The loop below looks for the same in the directory that holds the
  // configuration.
  EXPECT_EQ(entries(secretsDir()), (std::vector<std::string>{"identity.txt", "secrets.age"}));
  for (const auto& name : entries(dir())) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  // An empty store is still a complete JSON document with a version. The comparison is exact, so a
  // change of indentation or a final newline fails it.
  EXPECT_EQ(plaintext(), "{\n  \"version\": \"1.0\",\n  \"secrets\": {}\n}");
  std::string config = ReadFileOrEmpty(dir() + "/config.toml");
  EXPECT_NE(
      config.find("encryption_method = \"age\"\nage_identity_path = \"" + identityPath() + "\"\n"),
      std::string::npos)
      << config;
  EXPECT_NE(config.find("initialized = true\n"), std::string::npos);

  // The settings still say `initialized = true`, which gives this refusal. The next test removes
  // the settings and gets a different message, based on the database file alone.
  auto again = run({"secret", "init", "--method", "age"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("secrets already initialized (use 'secret reset' to reinitialize)"),
            std::string::npos)
      << again.err;
}

TEST_F(SecretCli, InitByOptionSkipsTheMenu) {
  auto r = run({"secret", "init", "-m", "age"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Choose encryption method"), std::string::npos);
  // `rfind(text, 0)` can only match at position 0, so this checks that the output starts with the
  // key message and nothing was printed before it.
  EXPECT_EQ(r.out.rfind("Generating new age key at: ", 0), 0u) << r.out;

  // Settings reset by hand while the database stays: the set-up refuses to overwrite it.
  std::filesystem::remove(dir() + "/config.toml");
  auto again = run({"secret", "init", "--method", "age"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("secrets already initialized (database exists)"), std::string::npos);
}

TEST_F(SecretCli, InitBySSHKeyMenuChoice) {
  // An age key pair at the usual SSH key location.
  std::string gen = home_ / "gen.txt";
  // This first store serves only to obtain a valid key pair. The key is moved out of `.torvane`
  // before that directory is deleted, which leaves a home that has never been set up.
  ASSERT_EQ(run({"secret", "init", "--method", "age"}).status, 0);
  std::filesystem::rename(identityPath(), gen);
  std::filesystem::remove_all(dir());
  std::string text = ReadFileOrEmpty(gen);
  // 14 is the length of "# public key: ", so `pub` is where the key itself begins and `end` is the
  // line end after it. `substr(pub, end - pub)` is then the public key, and what follows `end` is
  // the secret key line, without the comment lines above it.
  auto pub = text.find("# public key: ") + 14;
  auto end = text.find('\n', pub);
  WriteFileOrDie(home_ / ".ssh/id_ed25519.pub", text.substr(pub, end - pub) + "\n");
  WriteFileOrDie(home_ / ".ssh/id_ed25519", text.substr(end + 1));

  // Two answers in one input: "2" for the menu and "y" to confirm the key path that the program
  // proposes.
  auto r = run({"secret", "init"}, "2\ny\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string key = home_ / ".ssh/id_ed25519";
  EXPECT_NE(r.out.find("Using SSH key: " + key + "\nIs this correct? [y/N]: "), std::string::npos);
  EXPECT_NE(r.out.find("  Method: ssh\n  Key: " + key + "\n"), std::string::npos) << r.out;
  // Storing and reading back a value shows that the chosen pair works in both directions: the
  // public half encrypts and the private half decrypts. No separate age key may have been created
  // beside it.
  ok({"secret", "set", "k", "--value", "v"});
  auto got = run({"secret", "get", "k"});
  EXPECT_NE(got.out.find("    value: v\n"), std::string::npos) << got.out << got.err;
  EXPECT_FALSE(std::filesystem::exists(identityPath()));
}

TEST_F(SecretCli, SetGetListDeleteTagForEveryType) {
  initAge();
  // No `--port` is given, so the 587 expected further down is the default for this type. The
  // password has 11 characters, which fixes the length of its masked form.
  auto set = run({"secret", "set", "mail", "--type", "smtp", "--host", "smtp.test", "--user",
                  "me@test", "--smtp-password", "abcdefghijk", "--tags", "smtp-tova"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "✓ Secret 'mail' saved successfully\n");
  // `--tags` takes a comma-separated list and may be repeated: "a,b" and then "c" end up as three
  // tags.
  ok({"secret", "set", "gh", "-t", "api_key", "--value", "ghp_0123456789", "-d", "CI token",
      "--tags", "a,b", "--tags", "c"});
  ok({"secret", "set", "note", "--value", "plain"});

  auto get = run({"secret", "get", "mail"});
  ASSERT_EQ(get.status, 0) << get.err;
  // `\\1` requires the update time to equal the creation time captured above it, as expected for a
  // secret that was saved once. "Accessed: 1" already counts this very `get`. The mask keeps two
  // characters at each end, so "abcdefghijk" becomes "ab", seven stars and "jk". The absent
  // description has no line at all.
  std::regex shape(
      "\nmail\n  Type: smtp\n  Created: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d)\n"
      "  Updated: \\1\n  Accessed: 1 times\n  Tags: smtp-tova\n\n  Data:\n"
      "    host: smtp.test\n    password: ab\\*{7}jk\n    port: 587\n    user: me@test\n\n");
  EXPECT_TRUE(std::regex_match(get.out, shape)) << get.out;
  EXPECT_NE(get.out.find("  Created: " + today()), std::string::npos) << get.out;

  auto gh = run({"secret", "get", "gh"});
  EXPECT_NE(gh.out.find("  Description: CI token\n  Tags: a, b, c\n\n  Data:\n"
                        "    value: ghp_0123456789\n\n"),
            std::string::npos)
      << gh.out;
  auto again = run({"secret", "get", "gh"});
  EXPECT_NE(again.out.find("  Accessed: 2 times\n"), std::string::npos) << again.out;

  auto list = run({"secret", "list", "ignored-extra"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::string rule;
  // The rule is built in a loop because this character takes several bytes in UTF-8 and the
  // `std::string(count, char)` constructor repeats a single byte.
  for (int i = 0; i < 80; ++i) rule += "─";
  std::string d = today();
  // Compared whole, to fix the order by name, the spacing and "-" for no tags. The counts follow
  // from the steps above: `gh` was read twice, `mail` once and `note` not yet. The surplus
  // argument to `list` changes nothing.
  EXPECT_EQ(list.out,
            "\nSecrets\n\n"
            "NAME   TYPE   CREATED   ACCESSED   TAGS\n" +
                rule +
                "\n"
                "gh     api_key   " +
                d +
                "   2   a,b,c\n"
                "mail   smtp      " +
                d +
                "   1   smtp-tova\n"
                "note   generic   " +
                d +
                "   0   -\n"
                "\nTotal: 3 secrets\n\n");

  // Empty parts are kept: "x,,y" gives the three tags "x", "" and "y", printed as "x, , y". The
  // argument after the list is ignored.
  auto tag = run({"secret", "tag", "note", "x,,y", "extra"});
  ASSERT_EQ(tag.status, 0) << tag.err;
  EXPECT_EQ(tag.out, "✓ Tags updated for 'note': x, , y\n");
  std::string plain = plaintext();
  EXPECT_NE(plain.find("\"tags\": [\n          \"x\",\n          \"\",\n          \"y\"\n"),
            std::string::npos)
      << plain;
  auto note = run({"secret", "get", "note"});
  // `note` stood at 0 in the list above, so `tag` counted as one access and this `get` as the
  // second.
  EXPECT_NE(note.out.find("  Accessed: 2 times\n"), std::string::npos) << note.out;

  // Updating without --tags keeps them; data and type are replaced.
  ok({"secret", "set", "note", "--type", "api_key", "--value", "second"});
  auto updated = run({"secret", "get", "note"});
  EXPECT_NE(updated.out.find("  Type: api_key\n"), std::string::npos) << updated.out;
  EXPECT_NE(updated.out.find("  Tags: x, , y\n"), std::string::npos) << updated.out;
  EXPECT_NE(updated.out.find("    value: second\n"), std::string::npos);

  // "yes" does not count as consent, while "  Y please" below does: blanks before a lone y, its
  // case and the words after it do not matter. End of input cancels as well. The three calls also
  // cover the names `delete`, `rm` and `remove`.
  auto cancelled = run({"secret", "delete", "note"}, "yes\n");
  EXPECT_EQ(cancelled.out, "Delete secret 'note'? [y/N]: Cancelled\n");
  auto eof = run({"secret", "rm", "note"});
  EXPECT_EQ(eof.out, "Delete secret 'note'? [y/N]: Cancelled\n");
  auto deleted = run({"secret", "remove", "note"}, "  Y please\n");
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "Delete secret 'note'? [y/N]: ✓ Secret 'note' deleted\n");
  // The prompt comes before the lookup, so an unknown name is reported only after the user has
  // agreed.
  auto missing = run({"secret", "delete", "note"}, "y\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "Delete secret 'note'? [y/N]: ");
  EXPECT_NE(missing.err.find("secret not found: note"), std::string::npos);
  EXPECT_EQ(plaintext().find("\"note\""), std::string::npos);
  EXPECT_EQ(entries(secretsDir()), (std::vector<std::string>{"identity.txt", "secrets.age"}));
}

TEST_F(SecretCli, DamagedOrForeignFilesFailAndStayUntouched) {
  initAge();
  ok({"secret", "set", "k", "--value", "v"});
  std::string good = ReadFileOrEmpty(dbPath());
  std::string identity = ReadFileOrEmpty(identityPath());

  std::string damaged = good;
  // Flips the lowest bit of the middle byte, so the length stays the same and only the content is
  // wrong. `set` is among the commands tried because it is the one that would otherwise write over
  // the damaged file.
  damaged[damaged.size() / 2] ^= 1;
  WriteFileOrDie(dbPath(), damaged);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"secret", "list"}, {"secret", "get", "k"}, {"secret", "set", "k", "--value", "w"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    // Damage is told apart from a wrong key, and the message names the file. (Which layer
    // notices a flipped bit of the armour, the Base64 or the payload's tag, depends on it.)
    EXPECT_NE(r.err.find("failed to load secrets database: the secrets database " + dbPath() +
                         " is damaged: "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("wrong"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileOrEmpty(dbPath()), damaged);
  }

  // Another key: the same refusal, nothing rewritten.
  WriteFileOrDie(dbPath(), good);
  // Setting `HOME` for this run creates a second, unrelated store below the test's directory. Only
  // its key file is copied over, so the database is intact and the key is valid but does not
  // belong to it.
  auto other = run({"secret", "init", "--method", "age"}, "", {{"HOME", (home_ / "other")}});
  ASSERT_EQ(other.status, 0) << other.err;
  WriteFileOrDie(identityPath(), ReadFileOrEmpty(home_ / "other/.torvane/secrets/identity.txt"));
  auto wrong = run({"secret", "get", "k"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("failed to decrypt secrets in " + dbPath() + " (wrong password/key?)"),
            std::string::npos)
      << wrong.err;
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), good);
  WriteFileOrDie(identityPath(), identity);

  // A database removed behind the settings' back is reported as lost, never shown as an
  // empty store, and no change writes a new one over the loss; likewise a key file gone.
  std::filesystem::rename(dbPath(), home_ / "kept.age");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"secret", "list"}, {"secret", "set", "fresh", "--value", "v"}}) {
    auto lost = run(args);
    EXPECT_EQ(lost.status, 1) << lost.out;
    EXPECT_NE(lost.err.find("the secrets database " + dbPath() + " is missing (its key file " +
                            identityPath() + " is there)"),
              std::string::npos)
        << lost.err;
    EXPECT_EQ(lost.out.find("No secrets found"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dbPath()));
  // The opposite case: the database is back and the key file is moved away. The message has to
  // name the missing file, and the database must still hold its original bytes.
  std::filesystem::rename(home_ / "kept.age", dbPath());
  std::filesystem::rename(identityPath(), home_ / "kept.txt");
  auto keyless = run({"secret", "list"});
  EXPECT_EQ(keyless.status, 1);
  EXPECT_NE(keyless.err.find("the secrets database " + dbPath() + " is there, but its key file " +
                             identityPath() + " is missing"),
            std::string::npos)
      << keyless.err;
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), good);
}

// Values that are not given as options come from standard input, so they need not appear in
// the command line (shell history, the process list).
TEST_F(SecretCli, MissingValuesAreReadFromStandardInput) {
  initAge();
  // `key` is the field of the secret in which the input should land. `stored` is written as it
  // appears inside a JSON string, so it can be searched for in the decrypted text directly.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string key;
    std::string stored;  // as JSON text
  };
  const std::vector<Case> cases = {
      {{"secret", "set", "tok", "--type", "api_key"}, "ghp_123\n", "value", "ghp_123"},
      {{"secret", "set", "crlf"}, "v\r\n", "value", "v"},
      // Up to the end of the input; only one line end is dropped.
      {{"secret", "set", "pem"}, "line 1\nline 2\n\n", "value", "line 1\\nline 2\\n"},
      {{"secret", "set", "bare"}, "no line end", "value", "no line end"},
      {{"secret", "set", "mail", "--type", "smtp", "--host", "h", "--user", "u"},
       "pw from pipe\n",
       "password",
       "pw from pipe"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, c.input);
    ASSERT_EQ(r.status, 0) << c.args[2] << ": " << r.err;
    EXPECT_EQ(r.out, "✓ Secret '" + c.args[2] + "' saved successfully\n") << "no prompt";
  }
  std::string plain = plaintext();
  for (const auto& c : cases) {
    // The closing quote is part of the search, so a value with an unwanted line end or other
    // surplus text would not match.
    EXPECT_NE(plain.find("\"" + c.key + "\": \"" + c.stored + "\""), std::string::npos)
        << c.args[2] << "\n"
        << plain;
  }
  // An option still wins, and standard input is left alone.
  ok({"secret", "set", "tok", "--type", "api_key", "--value", "from option"}, "ignored\n");
  EXPECT_NE(plaintext().find("\"value\": \"from option\""), std::string::npos);
}

TEST_F(SecretCli, ValueTypedOnTheTerminalTwiceWithoutEcho) {
  initAge();
  // Unlike `run`, `RunOnPty` is given the complete command line, so the program's path comes
  // first.
  std::vector<std::string> args = {TorvaneBin(), "secret", "set", "tok", "--type", "api_key"};
  auto differ = RunOnPty(
      args, home_.path(),
      {{"Enter secret value: ", "first\n", true}, {"Confirm secret value: ", "second\n", true}});
  EXPECT_EQ(differ.status, 1) << differ.screen;
  EXPECT_NE(differ.err.find("the two secret value entries do not match"), std::string::npos)
      << differ.err;
  EXPECT_EQ(plaintext().find("\"tok\""), std::string::npos) << "nothing stored";

  // An empty first entry ends the dialogue at once and leads to the error for a value that was not
  // given at all.
  auto empty = RunOnPty(args, home_.path(), {{"Enter secret value: ", "\n", true}});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.screen, "Enter secret value: \n") << "no confirmation of an empty entry";
  EXPECT_NE(empty.err.find("API key requires --value"), std::string::npos) << empty.err;

  auto same = RunOnPty(
      args, home_.path(),
      {{"Enter secret value: ", "t0ken\n", true}, {"Confirm secret value: ", "t0ken\n", true}});
  ASSERT_EQ(same.status, 0) << same.screen << same.err;
  // The exact screen shows that the typed text was not echoed: after each prompt there is only a
  // line end. The value itself is then looked up in the database.
  EXPECT_EQ(same.screen,
            "Enter secret value: \nConfirm secret value: \n✓ Secret 'tok' saved successfully\n");
  EXPECT_NE(plaintext().find("\"value\": \"t0ken\""), std::string::npos);
}

// A database secret: its password has its own option and is read without echo like the SMTP
// one, no SMTP port is stored for it, and `secret get` masks only the password.
TEST_F(SecretCli, DatabaseSecretReadsItsPasswordWithoutEcho) {
  initAge();
  std::vector<std::string> args = {TorvaneBin(), "secret", "set",     "db",     "--type",
                                   "database",   "--host", "db.test", "--user", "app"};
  auto typed = RunOnPty(args, home_.path(),
                        {{"Enter database password: ", "s3cretpass\n", true},
                         {"Confirm database password: ", "s3cretpass\n", true}});
  ASSERT_EQ(typed.status, 0) << typed.screen << typed.err;
  EXPECT_EQ(typed.screen,
            "Enter database password: \nConfirm database password: \n"
            "✓ Secret 'db' saved successfully\n");
  std::string plain = plaintext();
  // The entire `data` object is matched, from its opening brace to its closing one. That proves
  // the absence of a port, which a search for the other fields alone would not.
  EXPECT_NE(plain.find("\"data\": {\n        \"host\": \"db.test\",\n        \"password\": "
                       "\"s3cretpass\",\n        \"user\": \"app\"\n      }"),
            std::string::npos)
      << plain;

  // The value of `--dbname` is stored under the field `name`, which is how it appears in the
  // output below. The port is shown here because it was given explicitly.
  ok({"secret", "set", "orders", "--type", "database", "--host", "db.test", "--port", "5432",
      "--user", "app", "--db-password", "hunter2pass", "--dbname", "orders"});
  auto get = run({"secret", "get", "orders"});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_NE(get.out.find("  Type: database\n"), std::string::npos) << get.out;
  EXPECT_NE(get.out.find("\n  Data:\n    host: db.test\n    name: orders\n"
                         "    password: hu*******ss\n    port: 5432\n    user: app\n\n"),
            std::string::npos)
      << get.out;
  // `--field` prints the bare value and a newline, without the mask: "hunter2pass" here against
  // "hu*******ss" in the full view.
  auto field = run({"secret", "get", "orders", "--field", "password"});
  EXPECT_EQ(field.out, "hunter2pass\n");

  // The SMTP password option is not the database's; standard input (empty) stands in for it.
  auto wrong = run({"secret", "set", "x", "--type", "database", "--host", "h", "--user", "u",
                    "--smtp-password", "pw"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("database password cannot be empty"), std::string::npos) << wrong.err;
  auto no_user = run({"secret", "set", "x", "--type", "database", "--host", "h"});
  EXPECT_EQ(no_user.status, 1);
  EXPECT_NE(no_user.err.find("database secrets require --host and --user"), std::string::npos)
      << no_user.err;
  EXPECT_EQ(plaintext().find("\"x\""), std::string::npos);
}

// A "# public key:" line that names another key must not cost the secrets: the store still
// opens, but nothing is saved to that key.
TEST_F(SecretCli, ForeignPublicKeyLineNeverReencryptsTheStore) {
  initAge();
  ok({"secret", "set", "keep", "--value", "precious"});
  std::string good = ReadFileOrEmpty(dbPath());
  std::string identity = ReadFileOrEmpty(identityPath());
  auto other = run({"secret", "init", "--method", "age"}, "", {{"HOME", (home_ / "other")}});
  ASSERT_EQ(other.status, 0) << other.err;
  std::string foreign = ReadFileOrEmpty(home_ / "other/.torvane/secrets/identity.txt");
  // Returns the line from its marker up to, but not including, the line end. Replacing that many
  // characters therefore leaves the newline in place, even if the two keys differ in length.
  auto publicLine = [](const std::string& text) {
    size_t at = text.find("# public key: ");
    return text.substr(at, text.find('\n', at) - at);
  };
  std::string tampered = identity;
  tampered.replace(tampered.find("# public key: "), publicLine(identity).size(),
                   publicLine(foreign));
  // Guards the test itself: if the exchange had changed nothing, the checks below would say
  // nothing about a foreign key.
  ASSERT_NE(tampered, identity);
  WriteFileOrDie(identityPath(), tampered);

  auto set = run({"secret", "set", "new", "--value", "v"});
  EXPECT_EQ(set.status, 1);
  EXPECT_NE(set.err.find("failed to encrypt database: the \"# public key:\" line of " +
                         identityPath() + " does not belong to the identity in that file"),
            std::string::npos)
      << set.err;
  // Reading still works; its access count simply is not saved.
  auto get = run({"secret", "get", "keep"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_NE(get.out.find("    value: precious\n"), std::string::npos) << get.out;
  // Age encrypts with a fresh random file key each time, so saving even the same content again
  // would change the bytes. Equal bytes therefore mean that neither `set` nor `get` wrote the
  // file.
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), good);

  WriteFileOrDie(identityPath(), identity);
  auto again = run({"secret", "get", "keep"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("    value: precious\n"), std::string::npos) << again.out;
  EXPECT_EQ(plaintext().find("\"new\""), std::string::npos);
}

// Values reach the child only through its environment; its exit status becomes torvane's.
TEST_F(SecretCli, ExecPassesValuesOnlyThroughTheEnvironment) {
  initAge();
  ok({"secret", "set", "mail", "--type", "smtp", "--host", "smtp.test", "--user", "me",
      "--smtp-password", "hunter22"});
  ok({"secret", "set", "gh", "--type", "api_key", "--value", "ghp_s3cr3t"});
  ok({"secret", "set", "dotted.name", "--value", "dot-value"});
  std::string script = std::string(TORVANE_SOURCE_DIR) + "/tests/data/secrets/show_args_env.sh";
  // `GH=gh` may leave out the field because that secret has just one, while `mail` needs
  // `.password` or `.host`. `dotted.name` is found as the name of a secret although it looks like
  // a name and a field. After "--" the words belong to the child: "gh" stays plain text, and "a b"
  // remains one argument.
  auto r =
      run({"secret", "exec", "--env", "GH=gh", "-e", "MAIL_PASS=mail.password", "--env",
           "MAIL_HOST=mail.host", "--env", "DOT=dotted.name", "--", script, "--flag", "gh", "a b"},
          "", {{"SHOW_EXIT", "7"}, {"GH", "outer value"}});
  EXPECT_EQ(r.status, 7) << r.err;
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  std::istringstream lines(r.out);
  // Sorts the script's lines by prefix. In "env=GH=ghp_s3cr3t" the search for "=" starts at
  // position 4, behind the prefix, and finds 6, so the name is "GH" and the rest is the value,
  // which may itself contain "=".
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("arg=", 0) == 0) argv.push_back(line.substr(4));
    if (line.rfind("env=", 0) == 0) {
      auto eq = line.find('=', 4);
      env[line.substr(4, eq - 4)] = line.substr(eq + 1);
    }
  }
  EXPECT_EQ(argv, (std::vector<std::string>{script, "--flag", "gh", "a b"}));
  EXPECT_EQ(env["GH"], "ghp_s3cr3t");  // replaces the variable the caller had
  EXPECT_EQ(env["MAIL_PASS"], "hunter22");
  EXPECT_EQ(env["MAIL_HOST"], "smtp.test");
  EXPECT_EQ(env["DOT"], "dot-value");
  for (const auto& a : argv) {
    for (const char* value : {"ghp_s3cr3t", "hunter22", "dot-value"}) {
      EXPECT_EQ(a.find(value), std::string::npos) << a;
    }
  }
  // Every named secret counts one access, a secret named twice once.
  std::string plain = plaintext();
  for (const char* name : {"gh", "mail", "dotted.name"}) {
    std::smatch m;
    // The pattern passes exactly one closing brace between the name and the count, that of the
    // secret's `data` object. It cannot run on into the next secret, because that would mean
    // passing another one. `mail` was used for two variables above and must still show 1.
    std::string pattern =
        std::string("\"name\": \"") + name + "\"[^}]*\\{[^}]*\\}[^}]*\"access_count\": (\\d+)";
    ASSERT_TRUE(std::regex_search(plain, m, std::regex(pattern))) << name << plain;
    EXPECT_EQ(m[1], "1") << name;
  }

  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  // In turn: no "=", a variable name that starts with a digit, a secret with several fields and
  // none chosen, an unknown secret, and a program that cannot be found. Only the start of a
  // message needs to be given, since it is searched for as a part of the error output.
  for (const auto& c : std::vector<Bad>{
           {{"--env", "GH", "--", "true"}, "invalid --env \"GH\": expected VAR=NAME[.FIELD]"},
           {{"--env", "1X=gh", "--", "true"}, "invalid --env \"1X=gh\""},
           {{"--env", "M=mail", "--", "true"},
            "secret 'mail' has several fields (host, password, port, user): name one as "
            "mail.FIELD"},
           {{"--env", "X=missing", "--", "true"}, "secret not found: missing"},
           {{"--", "no-such-program-here"}, "no-such-program-here: command not found"},
       }) {
    std::vector<std::string> args = {"secret", "exec"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto bad = run(args);
    EXPECT_EQ(bad.status, 1) << c.error;
    EXPECT_NE(bad.err.find(c.error), std::string::npos) << bad.err;
  }
}

TEST_F(SecretCli, GenerateStoresAPasswordShownOnlyOnRequest) {
  initAge();
  auto quiet = run({"secret", "generate", "db"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "✓ Secret 'db' generated (24 characters)\n");
  auto stored = run({"secret", "get", "db", "--field", "value"});
  // 24 characters and the newline that `get` adds make 25. The newline is in the permitted set
  // below for the same reason; without `--symbols` the rest must be letters and digits.
  ASSERT_EQ(stored.out.size(), 25u) << stored.out;
  EXPECT_EQ(stored.out.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\n"),
            std::string::npos);

  auto shown = run(
      {"secret", "generate", "token", "--length", "40", "--symbols", "--show", "-t", "api_key"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::string prefix = "✓ Secret 'token' generated (40 characters)\n";
  ASSERT_EQ(shown.out.rfind(prefix, 0), 0u) << shown.out;
  // With `--show` the value follows the status line, so what remains is 40 characters and a
  // newline. `get --field` prints it in the same form, and the two can be compared directly.
  std::string value = shown.out.substr(prefix.size());
  EXPECT_EQ(value.size(), 41u);
  EXPECT_EQ(run({"secret", "get", "token", "--field", "value"}).out, value);
  EXPECT_NE(run({"secret", "get", "token"}).out.find("  Type: api_key\n"), std::string::npos);

  // 7 and 1025 lie just outside the permitted range of 8 to 1024. The final `get` after the loop
  // shows that no refused call left a secret `x` behind.
  for (const auto& c : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--length", "7"}, "length must be between 8 and 1024"},
           {{"--length", "1025"}, "length must be between 8 and 1024"},
           {{"--type", "smtp"}, "SMTP secrets require --host and --user"},
           {{"--type", "azure"}, "unsupported secret type: azure"}}) {
    std::vector<std::string> args = {"secret", "generate", "x"};
    args.insert(args.end(), c.first.begin(), c.first.end());
    auto bad = run(args);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(c.second), std::string::npos) << bad.err;
  }
  EXPECT_EQ(run({"secret", "get", "x"}).status, 1);
}

// An existing secret is never replaced by a generated value by accident; with --force only its
// one value changes.
TEST_F(SecretCli, GenerateReplacesOnlyTheValueOfAnExistingSecretAndOnlyWithForce) {
  initAge();
  ok({"secret", "set", "mail", "--type", "smtp", "--host", "smtp.x.test", "--port", "2525",
      "--user", "me@x.test", "--smtp-password", "old-password", "--tags", "smtp-tova", "-d",
      "work mail"});
  // Stored without a password on purpose: it gives the refusal below a secret that has no value to
  // replace.
  ok({"secret", "set", "relay", "--type", "smtp", "--host", "127.0.0.1", "--user", "me@x.test",
      "--no-password"});
  ok({"secret", "set", "plain", "--value", "old value"});
  std::string before = ReadFileOrEmpty(dbPath());
  struct Refused {
    std::vector<std::string> args;
    std::string error;
  };
  // Without `--force` the existing name decides, even when the type differs as well, as for
  // `plain`. With it, a different type is refused because the type is to be kept, and `relay`
  // fails for lack of a password.
  for (const auto& c : std::vector<Refused>{
           {{"mail"},
            "secret 'mail' already exists (--force replaces its value and keeps the rest)"},
           {{"plain", "-t", "api_key"}, "secret 'plain' already exists"},
           {{"mail", "--force", "-t", "generic"},
            "secret 'mail' is of type smtp: --force replaces its value and keeps its type"},
           {{"relay", "--force"},
            "secret 'relay' (type smtp) has no value that generate could replace"}}) {
    std::vector<std::string> args = {"secret", "generate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), before) << "nothing was written";

  auto mail = run({"secret", "generate", "mail", "--force", "--show"});
  ASSERT_EQ(mail.status, 0) << mail.err;
  // Skips the status line; the default 24 characters and a newline are left.
  std::string password = mail.out.substr(mail.out.find('\n') + 1);
  ASSERT_EQ(password.size(), 25u) << mail.out;
  EXPECT_EQ(run({"secret", "get", "mail", "--field", "password"}).out, password);
  auto shown = run({"secret", "get", "mail"});
  for (const char* kept :
       {"  Type: smtp\n", "  Description: work mail\n", "  Tags: smtp-tova\n",
        "    host: smtp.x.test\n", "    port: 2525\n", "    user: me@x.test\n"}) {
    EXPECT_NE(shown.out.find(kept), std::string::npos) << kept << shown.out;
  }
  // Naming the type along with `--force` is accepted when it is the one the secret already has;
  // `plain` was stored without `--type` and so is generic.
  auto plain = run({"secret", "generate", "plain", "--force", "--show", "-t", "generic"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(run({"secret", "get", "plain", "--field", "value"}).out,
            plain.out.substr(plain.out.find('\n') + 1));
}

// A reset keeps the old store whole in a backup beside it, and starts the set-up again.
TEST_F(SecretCli, ResetMovesTheStoreToABackupThatStillOpens) {
  initAge();
  ok({"secret", "set", "keep", "--value", "kept value"});
  std::string before = ReadFileOrEmpty(dbPath());

  // Only the exact lower-case word goes ahead. End of input, "yes" and "RESET" cancel with status
  // 0, and the listing shows that no backup directory was created for them.
  for (const char* answer : {"", "yes\n", "RESET\n"}) {
    auto cancelled = run({"secret", "reset", "--method", "age"}, answer);
    EXPECT_EQ(cancelled.status, 0) << cancelled.err;
    EXPECT_NE(cancelled.out.find("Type 'reset' to continue: \nCancelled\n"), std::string::npos)
        << cancelled.out;
    EXPECT_EQ(entries(secretsDir()), (std::vector<std::string>{"identity.txt", "secrets.age"}));
  }

  auto r = run({"secret", "reset", "--method", "age"}, "reset\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> names = entries(secretsDir());
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  // "backup-" sorts before "identity.txt" and "secrets.age", so the first of the sorted names is
  // the backup. The other two are the files of the new store.
  std::string backup = names[0];
  EXPECT_TRUE(std::regex_match(backup, std::regex(R"(backup-\d{4}-\d{2}-\d{2}-\d{6})"))) << backup;
  EXPECT_EQ(modeOf(secretsDir() + "/" + backup), 0700u);
  EXPECT_NE(r.out.find("✓ Old store moved to " + secretsDir() + "/" + backup + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("✓ Secrets system initialized successfully!"), std::string::npos);
  // The same bytes as before the reset: the database was moved and not encrypted anew. It opens
  // with the key in the backup, so the key file must have moved along with it.
  EXPECT_EQ(ReadFileOrEmpty(secretsDir() + "/" + backup + "/secrets.age"), before);
  auto old = torvane::testing::Run({"/usr/bin/age", "-d", "-i",
                                    secretsDir() + "/" + backup + "/identity.txt",
                                    secretsDir() + "/" + backup + "/secrets.age"});
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_NE(old.out.find("kept value"), std::string::npos);
  // The new store is empty and has a key of its own.
  EXPECT_NE(run({"secret", "list"}).out.find("No secrets found"), std::string::npos);
  EXPECT_NE(ReadFileOrEmpty(identityPath()),
            ReadFileOrEmpty(secretsDir() + "/" + backup + "/identity.txt"));
}

}  // namespace
}  // namespace torvane::testing
