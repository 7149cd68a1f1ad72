// Set-up dialogue and unlocking, with standard input fed from a pipe or a pseudo-terminal.
#include "secrets/init.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "secrets/encryption.hpp"
#include "support/capture.hpp"
#include "support/process.hpp"

namespace torvane::secrets {
namespace {

using torvane::testing::ReadFileOrEmpty;
using torvane::testing::TempDir;
using torvane::testing::WriteFileOrDie;

// Replaces fd 0 for the lifetime of the object.
class StdinFeed {
 public:
  // A pipe holding `data`, then the end of input.
  static StdinFeed Pipe(const std::string& data) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fds[1]);
    return StdinFeed(fds[0], -1);
  }
  // A terminal on which `data` has been typed.
  static StdinFeed Terminal(const std::string& data) {
    int master, slave;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(::write(master, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    return StdinFeed(slave, master);
  }
  StdinFeed(StdinFeed&& o) noexcept : saved_(o.saved_), extra_(o.extra_) {
    o.saved_ = o.extra_ = -1;
  }
  ~StdinFeed() {
    if (saved_ >= 0) {
      ::dup2(saved_, 0);
      ::close(saved_);
    }
    if (extra_ >= 0) ::close(extra_);
  }

 private:
  StdinFeed(int fd, int extra) : saved_(::dup(0)), extra_(extra) {
    ::dup2(fd, 0);
    ::close(fd);
  }
  int saved_;
  int extra_;
};

class InitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv(kMasterPasswordEnv);
  }
  void TearDown() override {
    ::setenv("HOME", saved_home_.c_str(), 1);
    ::unsetenv(kMasterPasswordEnv);
  }
  std::string secretsDir() const { return home_ / ".torvane/secrets"; }
  std::string dbPath() const { return home_ / ".torvane/secrets/secrets.age"; }
  std::string configPath() const { return home_ / ".torvane/config.toml"; }

  // Runs the interactive set-up with `feed` on stdin; returns its error text ("" on
  // success) and stores what it printed in out_.
  std::string interactive(StdinFeed feed, const std::string& method = "") {
    (void)feed;
    config::Config cfg = config::DefaultConfig();
    InitOptions o;
    o.Method = method;
    o.Interactive = true;
    torvane::testing::Capture out;
    auto st = InitializeSecrets(cfg, o, out.file());
    out_ = out.Text();
    return st ? "" : st.error().Message();
  }

  // Puts an age key pair where the SSH key would be.
  void makeSSHKey(const std::string& name) {
    std::filesystem::create_directories(home_ / ".ssh");
    std::string tmp = home_ / "gen.txt";
    ASSERT_TRUE(GenerateAgeKey(tmp));
    std::string text = ReadFileOrEmpty(tmp);
    auto pub = text.find("# public key: ") + 14;
    auto end = text.find('\n', pub);
    WriteFileOrDie(home_ / (".ssh/" + name + ".pub"), text.substr(pub, end - pub) + "\n");
    WriteFileOrDie(home_ / (".ssh/" + name), text.substr(end + 1));
  }

  TempDir home_;
  std::string saved_home_;
  std::string out_;
  torvane::testing::Capture quiet_;  // what the calls that are not checked here print
};

TEST_F(InitTest, AgeKeyIsGeneratedAndRecorded) {
  config::Config cfg = config::DefaultConfig();
  InitOptions o;
  o.Method = "age";
  ASSERT_TRUE(InitializeSecrets(cfg, o, quiet_.file()));
  std::string identity = secretsDir() + "/identity.txt";
  EXPECT_EQ(o.AgeKeyPath, identity);
  EXPECT_TRUE(cfg.IsSecretsInitialized());
  auto saved = config::Load();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Secrets.EncryptionMethod, "age");
  EXPECT_EQ(saved->Secrets.AgeIdentityPath, identity);
  auto mgr = LoadSecretsManager(*saved, "ignored", stderr);
  ASSERT_TRUE(mgr) << mgr.error().Message();
  EXPECT_TRUE(mgr->List().empty());

  config::Config fresh = config::DefaultConfig();
  InitOptions again;
  again.Method = "age";
  auto st = InitializeSecrets(fresh, again, quiet_.file());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "secrets already initialized (database exists)");
}

TEST_F(InitTest, MenuChoiceThreePrintsTheWholeDialogue) {
  ASSERT_EQ(interactive(StdinFeed::Pipe(" 3 \n")), "");
  std::string key = secretsDir() + "/identity.txt";
  EXPECT_EQ(out_,
            "\nChoose encryption method:\n"
            "  1) Master password (recommended for personal use)\n"
            "  2) SSH key (convenient if you have SSH setup)\n"
            "  3) Age key (generate new encryption key)\n"
            "\nEnter choice [1-3]: "
            "Generating new age key at: " +
                key +
                "\n"
                "✓ Age key generated successfully\n"
                "⚠️  IMPORTANT: Backup this key file! You'll need it to access your secrets.\n"
                "\n✓ Secrets system initialized successfully!\n"
                "  Method: age\n"
                "  Key: " +
                key +
                "\n"
                "  Database: " +
                dbPath() + "\n");
}

TEST_F(InitTest, FailedDialoguesWriteNoDatabaseOrSettings) {
  struct Case {
    std::string input;
    std::string method;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"4\n", "", "invalid choice"},
      {"", "", "unexpected end of input"},
      {"1", "", "unexpected end of input"},
      {"2\nyes\n", "", "SSH key not available"},
      {"2\n", "", "SSH key not available"},
      {"", "PGP", "invalid encryption method: PGP"},
      {"", "Password", "invalid encryption method: Password"},
      {"", "ssh", "no SSH key found in ~/.ssh/"},
      // A password needs a terminal; a pipe is refused.
      {"1\nlongenough\nlongenough\n", "",
       "standard input is not a terminal and there is no controlling terminal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interactive(StdinFeed::Pipe(c.input), c.method), c.want) << c.input;
    EXPECT_FALSE(std::filesystem::exists(dbPath())) << c.input;
    EXPECT_FALSE(std::filesystem::exists(configPath())) << c.input;
  }
  EXPECT_TRUE(std::filesystem::is_directory(secretsDir()));
}

TEST_F(InitTest, NoSSHKeyFallsBackToPasswordOnlyOnY) {
  EXPECT_EQ(interactive(StdinFeed::Terminal("2\nY\nshort\n")),
            "password must be at least 8 characters long");
  EXPECT_NE(out_.find("⚠️  No SSH key found in ~/.ssh/\nContinue with password instead? [y/N]: "
                      "\nEnter master password: \n"),
            std::string::npos)
      << out_;
  EXPECT_EQ(out_.find("Confirm password"), std::string::npos);
  EXPECT_EQ(interactive(StdinFeed::Terminal("1\nlongenough\nLongenough\n")),
            "passwords do not match");
  EXPECT_FALSE(std::filesystem::exists(dbPath()));
}

TEST_F(InitTest, PasswordSetUpThenUnlockOrder) {
  ASSERT_EQ(interactive(StdinFeed::Terminal("1\ncorrect horse\ncorrect horse\n")), "");
  EXPECT_NE(
      out_.find("\n✓ Secrets system initialized successfully!\n  Method: password\n  Database: "),
      std::string::npos)
      << out_;
  EXPECT_EQ(out_.find("  Key:"), std::string::npos);
  auto cfg = config::Load();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Secrets.EncryptionMethod, "password");

  // Option, then environment, then the prompt.
  ::setenv(kMasterPasswordEnv, "from env", 1);
  EXPECT_EQ(PromptPasswordIfNeeded(*cfg, "from option", quiet_.file()).value_or("?"),
            "from option");
  EXPECT_EQ(PromptPasswordIfNeeded(*cfg, "", quiet_.file()).value_or("?"), "from env");
  ::unsetenv(kMasterPasswordEnv);
  {
    auto feed = StdinFeed::Terminal("typed\n");
    torvane::testing::Capture out;
    auto typed = PromptPasswordIfNeeded(*cfg, "", out.file());
    EXPECT_EQ(out.Text(), "Enter master password: \n");
    EXPECT_EQ(typed.value_or("?"), "typed");
  }
  auto empty = LoadSecretsManager(*cfg, "", stderr);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(),
            "password required (use --password or TORVANE_MASTER_PASSWORD)");

  std::string before = ReadFileOrEmpty(dbPath());
  auto wrong = LoadSecretsManager(*cfg, "wrong horse", stderr);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(
      wrong.error().Message().rfind("failed to load secrets database: failed to decrypt "
                                    "secrets in " +
                                        dbPath() + " (wrong password/key?): failed to decrypt",
                                    0),
      0u)
      << wrong.error().Message();
  ::setenv(kMasterPasswordEnv, "correct horse", 1);
  auto right = LoadSecretsManager(*cfg, "", stderr);
  ASSERT_TRUE(right) << right.error().Message();
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), before);
}

TEST_F(InitTest, DefaultSSHKeyIsConfirmedOrReplaced) {
  makeSSHKey("id_rsa");
  makeSSHKey("id_ed25519");
  ASSERT_EQ(interactive(StdinFeed::Pipe("2\nYES\n")), "");
  EXPECT_NE(
      out_.find("Using SSH key: " + (home_ / ".ssh/id_ed25519") + "\nIs this correct? [y/N]: "),
      std::string::npos)
      << out_;
  auto cfg = config::Load();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Secrets.SSHKeyPath, home_ / ".ssh/id_ed25519");
  EXPECT_TRUE(LoadSecretsManager(*cfg, "", stderr));

  std::filesystem::remove(dbPath());
  ASSERT_EQ(interactive(StdinFeed::Pipe("2\nno\n  " + (home_ / ".ssh/id_rsa") + "  \n")), "");
  EXPECT_NE(out_.find("Enter SSH key path: "), std::string::npos);
  cfg = config::Load();
  EXPECT_EQ(cfg->Secrets.SSHKeyPath, home_ / ".ssh/id_rsa");
}

TEST_F(InitTest, UnlockErrors) {
  config::Config cfg = config::DefaultConfig();
  auto not_init = LoadSecretsManager(cfg, "", stderr);
  ASSERT_FALSE(not_init);
  EXPECT_TRUE(Is(not_init.error(), kNotInitialized));
  EXPECT_EQ(not_init.error().Message(), "secrets not initialized (run 'torvane secret init')");

  cfg.Secrets.Initialized = true;
  cfg.Secrets.EncryptionMethod = "gpg";
  auto unknown = LoadSecretsManager(cfg, "", stderr);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "unknown encryption method: gpg");
  EXPECT_EQ(PromptPasswordIfNeeded(cfg, "x", quiet_.file()).value_or("?"), "");

  cfg.Secrets.EncryptionMethod = "ssh";
  auto no_key = LoadSecretsManager(cfg, "", stderr);
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().Message(), "SSH key not found");

  // A set-up store without its files says which are gone instead of opening empty.
  cfg.Secrets.EncryptionMethod = "age";
  auto no_identity = LoadSecretsManager(cfg, "", stderr);
  ASSERT_FALSE(no_identity);
  EXPECT_EQ(no_identity.error().Message(),
            "the secrets database " + dbPath() + " and its key file " +
                (home_ / ".torvane/secrets/identity.txt") + " are both missing");
  cfg.Secrets.EncryptionMethod = "password";
  auto no_db = LoadSecretsManager(cfg, "long enough", stderr);
  ASSERT_FALSE(no_db);
  EXPECT_EQ(no_db.error().Message(), "the secrets database " + dbPath() + " is missing");
}

TEST(ValidatePassword, CountsBytes) {
  EXPECT_FALSE(ValidatePassword("1234567"));
  EXPECT_EQ(ValidatePassword("").error().Message(), "password must be at least 8 characters long");
  EXPECT_TRUE(ValidatePassword("12345678"));
  EXPECT_TRUE(ValidatePassword("éééé"));  // four characters, eight bytes
  EXPECT_FALSE(ValidatePassword("ééé"));
}

}  // namespace
}  // namespace torvane::secrets
