// The master-password method end to end, with prompts answered on a pseudo-terminal.
// Each unlock costs one scrypt, so this file proves the paths once and no more.
#include <gtest/gtest.h>

#include <filesystem>

#include "secret_pty.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

// Runs the program's `secret` commands against stores encrypted with this password, and checks
// exit status, output and what is on disk. The fixture creates one store through the interactive
// prompts, and its tests share that home directory, so secrets saved by one test are still there
// for the next. Tests that need a prompt go through RunOnPty with a script of prompts and replies;
// the others use `run`, which starts the program without such a script. The last test stands
// apart: it builds its own home and sends the password on standard input.
constexpr const char* kPassword = "correct horse";

class SecretPassword : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, which keeps the scrypt cost of creating the
  // store to a single init. It asserts nothing itself; the result stays in `init_`, and each test
  // checks `init_->status` first, so a failed init stops it there.
  static void SetUpTestSuite() {
    home_ = new TempDir();
    init_ =
        new PtyResult(RunOnPty({TorvaneBin(), "secret", "init"}, home_->path(),
                               {{"Enter choice [1-3]: ", "1\n"},
                                {"Enter master password: ", std::string(kPassword) + "\n", true},
                                {"Confirm password: ", std::string(kPassword) + "\n", true}}));
    // These tests prove where the password comes from, so no unlock is kept between runs.
    std::string config = *home_ / ".torvane/config.toml";
    std::string text = ReadFileOrEmpty(config);
    auto at = text.find("auto_lock_minutes = 15");
    // 22 is the length of the searched text: 17 for the key, 3 for " = " and 2 for "15". If the
    // default changes, nothing is found, the file is written back as it was, and later runs may no
    // longer need the password.
    if (at != std::string::npos) text.replace(at, 22, "auto_lock_minutes = 0");
    WriteFileOrDie(config, text);
  }
  static void TearDownTestSuite() {
    delete init_;
    delete home_;
  }
  static std::string dbPath() { return *home_ / ".torvane/secrets/secrets.age"; }
  // Each call is a separate process on the shared home, so only what is stored outside the process
  // carries over from one call to the next.
  static RunResult run(const std::vector<std::string>& args,
                       std::map<std::string, std::string> env = {}) {
    RunOptions o;
    o.env = std::move(env);
    return RunTorvane(home_->path(), args, o);
  }

  // Static because SetUpTestSuite has no test object to work on. Both are null until it has run
  // and are freed after the last test.
  static TempDir* home_;
  static PtyResult* init_;
};
TempDir* SecretPassword::home_ = nullptr;
PtyResult* SecretPassword::init_ = nullptr;

TEST_F(SecretPassword, InitAsksTwiceWithoutEchoAndAgeCanDecrypt) {
  ASSERT_EQ(init_->status, 0) << init_->screen << init_->err;
  ASSERT_TRUE(init_->script_done);
  // An echoed password would appear in the terminal output captured here.
  EXPECT_EQ(init_->screen.find(kPassword), std::string::npos) << init_->screen;
  // The match covers both prompts and the success text in one piece, so an echoed character or an
  // extra prompt between them would break it.
  EXPECT_NE(init_->screen.find("\nEnter master password: \nConfirm password: \n\n"
                               "✓ Secrets system initialized successfully!\n"
                               "  Method: password\n  Database: " +
                               dbPath() + "\n"),
            std::string::npos)
      << init_->screen;
  std::string config = ReadFileOrEmpty(*home_ / ".torvane/config.toml");
  EXPECT_NE(config.find("encryption_method = \"password\"\n"), std::string::npos);
  // No key or value in the configuration may contain "_path" after a password init.
  EXPECT_EQ(config.find("_path"), std::string::npos) << config;

  // The standard tool opens the file with the same passphrase.
  auto age = RunOnPty({"/usr/bin/age", "-d", dbPath()}, home_->path(),
                      {{"passphrase", std::string(kPassword) + "\n", true}});
  EXPECT_EQ(age.status, 0) << age.screen << age.err;
  // This text is part of the decrypted database, so finding it shows that age got the plaintext
  // and did not merely exit with 0.
  EXPECT_NE(age.screen.find("\"version\": \"1.0\""), std::string::npos) << age.screen;
}

TEST_F(SecretPassword, PasswordComesFromOptionThenEnvironmentThenPrompt) {
  ASSERT_EQ(init_->status, 0);
  auto set = run({"secret", "set", "k", "--value", "v", "--password", kPassword});
  ASSERT_EQ(set.status, 0) << set.err;
  // The option wins over a wrong environment value.
  auto opt =
      run({"secret", "get", "k", "-p", kPassword}, {{"TORVANE_MASTER_PASSWORD", "wrong password"}});
  ASSERT_EQ(opt.status, 0) << opt.err;
  // The count includes the read that prints it: `set` leaves it at 0 and this first `get` makes it
  // 1.
  EXPECT_NE(opt.out.find("  Accessed: 1 times\n"), std::string::npos);
  auto env = run({"secret", "list"}, {{"TORVANE_MASTER_PASSWORD", kPassword}});
  ASSERT_EQ(env.status, 0) << env.err;
  EXPECT_EQ(env.out.find("Enter master password"), std::string::npos);

  auto prompted = RunOnPty({TorvaneBin(), "secret", "list"}, home_->path(),
                           {{"Enter master password: ", std::string(kPassword) + "\n", true}});
  ASSERT_EQ(prompted.status, 0) << prompted.screen << prompted.err;
  EXPECT_EQ(prompted.screen.find(kPassword), std::string::npos);
  // Holds only while `k` is the one secret in the shared store, so this test has to run before
  // those that save `piped` and `mail`.
  EXPECT_NE(prompted.screen.find("Total: 1 secrets"), std::string::npos) << prompted.screen;

  // An empty line at the prompt counts as no password and ends in an error, not in a decryption
  // attempt.
  auto empty = RunOnPty({TorvaneBin(), "secret", "list"}, home_->path(),
                        {{"Enter master password: ", "\n", true}});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("password required (use --password or TORVANE_MASTER_PASSWORD)"),
            std::string::npos)
      << empty.err;
}

TEST_F(SecretPassword, PipedValueWithThePasswordTypedOnTheTerminal) {
  ASSERT_EQ(init_->status, 0);
  // The value comes from the pipe, the password from the controlling terminal.
  auto set = RunOnPty({TorvaneBin(), "secret", "set", "piped"}, home_->path(),
                      {{"Enter master password: ", std::string(kPassword) + "\n", true}}, {},
                      PtyPipe::Err, 60, std::string("v"));
  ASSERT_EQ(set.status, 0) << set.screen << set.err;
  EXPECT_TRUE(set.script_done);
  EXPECT_EQ(set.screen.find(kPassword), std::string::npos) << set.screen;
  auto got = run({"secret", "get", "piped", "--field", "value", "-p", kPassword});
  ASSERT_EQ(got.status, 0) << got.err;
  // The newline is added on output; the piped value was "v" without one.
  EXPECT_EQ(got.out, "v\n");

  // Without any terminal the refusal names the two ways that need none.
  RunOptions o;
  o.stdin_data = "w";
  // Neither a password option nor the variable is given here, and standard input already carries
  // the value, so the program has nowhere left to ask.
  auto none = RunTorvane(home_->path(), {"secret", "set", "piped"}, o);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "Error: standard input is not a terminal and there is no controlling terminal\n"
            "Hint: use --password-stdin or TORVANE_MASTER_PASSWORD to give the master password\n");
}

TEST_F(SecretPassword, WrongPasswordFailsBeforePrintingAndChangesNothing) {
  ASSERT_EQ(init_->status, 0);
  // The encrypted file is compared byte for byte at the end, so even a rewrite with the same
  // content under new encryption would show.
  std::string before = ReadFileOrEmpty(dbPath());
  auto r = run({"secret", "get", "k", "--password", "not the password"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The expected text stops after the last colon, leaving the underlying cause that follows it
  // open.
  EXPECT_NE(r.err.find("failed to load secrets database: failed to decrypt secrets in " + dbPath() +
                       " (wrong password/key?): failed to decrypt (wrong key/password?): "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), before);
}

TEST_F(SecretPassword, SMTPPasswordIsAskedWithoutEcho) {
  ASSERT_EQ(init_->status, 0);
  // With the master password in the environment, the SMTP prompts are the only ones on the screen.
  std::map<std::string, std::string> env = {{"TORVANE_MASTER_PASSWORD", kPassword}};
  std::vector<std::string> args = {TorvaneBin(), "secret", "set", "mail",   "--type",
                                   "smtp",       "--host", "h",   "--user", "u"};
  // The script has one step because an empty entry is refused before the confirmation is asked.
  auto empty = RunOnPty(args, home_->path(), {{"Enter SMTP password: ", "\n", true}}, env);
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("SMTP password cannot be empty"), std::string::npos) << empty.err;

  auto typed = RunOnPty(
      args, home_->path(),
      {{"Enter SMTP password: ", "s3cr3t\n", true}, {"Confirm SMTP password: ", "s3cr3t\n", true}},
      env);
  ASSERT_EQ(typed.status, 0) << typed.screen << typed.err;
  // Compared as a whole, so any echo or additional prompt fails the test.
  EXPECT_EQ(typed.screen,
            "Enter SMTP password: \nConfirm SMTP password: \n✓ Secret 'mail' saved successfully\n");
  // The display keeps the first and last two characters: "s3cr3t" becomes "s3**3t". Port 587 is
  // filled in by the program, as the arguments name none.
  auto get = run({"secret", "get", "mail"}, env);
  EXPECT_NE(get.out.find("    password: s3**3t\n    port: 587\n    user: u\n"), std::string::npos)
      << get.out;
}

// A script sets the store up and uses it with the master password on standard input: never in
// the command line, never in the environment.
TEST(SecretPasswordStdin, InitSetGetWithoutPasswordInArgvOrEnvironment) {
  // Comes before the first run, so that the programs started below inherit the new session keyring
  // and not the caller's.
  JoinNewSessionKeyring();
  TempDir home;
  auto run = [&](const std::vector<std::string>& args, const std::string& input) {
    RunOptions o;
    o.stdin_data = input;
    // A variable inherited from the environment of the test run could otherwise supply the
    // password and hide a failure to read standard input.
    o.unset_env = {"TORVANE_MASTER_PASSWORD"};
    return RunTorvane(home.path(), args, o);
  };
  std::string line = std::string(kPassword) + "\n";
  // The input holds the password once, so init from standard input must succeed without a
  // confirmation line.
  auto init = run({"secret", "init", "--method", "password", "--password-stdin"}, line);
  ASSERT_EQ(init.status, 0) << init.out << init.err;
  EXPECT_EQ(init.out.find("Enter master password"), std::string::npos) << init.out;
  EXPECT_NE(init.out.find("✓ Secrets system initialized successfully!\n  Method: password\n"),
            std::string::npos)
      << init.out;

  auto set = run({"secret", "set", "k", "--value", "v", "--password-stdin"}, line);
  ASSERT_EQ(set.status, 0) << set.err;
  // The line end is not part of the password; a last line without one works as well.
  auto get = run({"secret", "get", "k", "--password-stdin"}, kPassword);
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_NE(get.out.find("  Accessed: 1 times\n"), std::string::npos) << get.out;
  EXPECT_NE(get.out.find("    value: v\n"), std::string::npos) << get.out;

  // Locked, so that the password is needed again.
  ASSERT_EQ(run({"secret", "lock"}, "").status, 0);
  // Input that ends at once is reported as a missing password, not tried as an empty one.
  auto none = run({"secret", "list", "--password-stdin"}, "");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no password on standard input (--password-stdin)"), std::string::npos)
      << none.err;
}

}  // namespace
}  // namespace torvane::testing
