// The "ssh" method with real OpenSSH keys, end to end: the built program, keys made by
// ssh-keygen, passphrases typed on a pseudo-terminal, one unlock per session (the kernel's
// session keyring) for protected keys, and the age tool reading the database.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "secret_pty.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

constexpr const char* kPassphrase = "ssh key passphrase";

class SecretSSH : public ::testing::Test {
 protected:
  void SetUp() override { JoinNewSessionKeyring(); }
  // A key made by ssh-keygen at ~/.ssh/<name>; `passphrase` empty for an unprotected key.
  std::string makeKey(const std::string& name, const std::string& type,
                      const std::string& passphrase) {
    std::filesystem::create_directories(home_ / ".ssh");
    std::string key = home_ / (".ssh/" + name);
    std::vector<std::string> argv = {
        "/usr/bin/ssh-keygen", "-q", "-t", type, "-N", passphrase, "-C", "e2e", "-f", key};
    if (type == "rsa") argv.insert(argv.end(), {"-b", "2048"});
    auto r = torvane::testing::Run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return key;
  }
  // Initialises the store with a new protected ed25519 key, typing the passphrase; gives the
  // passphrase prompt.
  std::string initProtected() {
    std::string key = makeKey("id_ed25519", "ed25519", kPassphrase);
    std::string prompt = "Enter passphrase for SSH key " + key + ": ";
    auto init = RunOnPty(
        {TorvaneBin(), "secret", "init", "--method", "ssh"}, home_.path(),
        {{"Is this correct? [y/N]: ", "y\n"}, {prompt, std::string(kPassphrase) + "\n", true}});
    EXPECT_EQ(init.status, 0) << init.screen << init.err;
    EXPECT_EQ(init.screen.find(kPassphrase), std::string::npos) << init.screen;
    return prompt;
  }
  // Runs torvane as `torvane ARGS | tool` at a terminal, answering the passphrase prompt (on
  // standard error, the terminal) with `passphrase`; the output goes to `out`.
  PtyResult runTyping(const std::vector<std::string>& args, const std::string& prompt,
                      const std::string& passphrase) {
    std::vector<std::string> argv = {TorvaneBin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunOnPty(argv, home_.path(), {{prompt, passphrase + "\n", true}}, {}, PtyPipe::Out);
  }
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions o;
    if (!input.empty()) o.stdin_data = input;
    return RunTorvane(home_.path(), args, o);
  }
  std::string secretsDir() const { return home_ / ".torvane/secrets"; }
  std::string dbPath() const { return home_ / ".torvane/secrets/secrets.age"; }
  std::string configPath() const { return home_ / ".torvane/config.toml"; }
  std::string keptKey() const { return KeptFileKey(dbPath()); }

  TempDir home_;
};

TEST_F(SecretSSH, UnprotectedKeysNeedNoPromptAndAgeReadsTheDatabase) {
  for (const std::string type : {"ed25519", "rsa"}) {
    SCOPED_TRACE(type);
    std::filesystem::remove_all(home_ / ".torvane");
    std::string key = makeKey("id_" + type, type, "");
    auto init = run({"secret", "init", "--method", "ssh", "--ssh-key", key}, "y\n");
    ASSERT_EQ(init.status, 0) << init.out << init.err;
    EXPECT_NE(init.out.find("  Method: ssh\n  Key: " + key + "\n"), std::string::npos) << init.out;
    auto set = run({"secret", "set", "api", "--value", "v-" + type});
    ASSERT_EQ(set.status, 0) << set.err;
    auto get = run({"secret", "get", "api"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_NE(get.out.find("    value: v-" + type + "\n"), std::string::npos) << get.out;
    auto age = torvane::testing::Run({"/usr/bin/age", "-d", "-i", key, dbPath()});
    ASSERT_EQ(age.status, 0) << age.err;
    EXPECT_NE(age.out.find("\"value\": \"v-" + type + "\""), std::string::npos) << age.out;
  }
}

// A database the age tool wrote, binary (no -a) or armoured, opens; the next save writes the
// armoured form again.
TEST_F(SecretSSH, DatabasesTheAgeToolWritesOpenInBothForms) {
  std::string key = makeKey("id_ed25519", "ed25519", "");
  ASSERT_EQ(run({"secret", "init", "--method", "ssh", "--ssh-key", key}, "y\n").status, 0);
  ASSERT_EQ(run({"secret", "set", "api", "--value", "v1"}).status, 0);
  auto plain = torvane::testing::Run({"/usr/bin/age", "-d", "-i", key, dbPath()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  WriteFileOrDie(home_ / "plain.json", plain.out);
  const std::string armour = "-----BEGIN AGE ENCRYPTED FILE-----\n";
  for (bool armoured : {false, true}) {
    SCOPED_TRACE(armoured ? "armoured" : "binary");
    std::vector<std::string> argv = {"/usr/bin/age", "-R", key + ".pub", "-o", dbPath()};
    if (armoured) argv.push_back("-a");
    argv.push_back(home_ / "plain.json");
    ASSERT_EQ(torvane::testing::Run(argv).status, 0);
    ASSERT_EQ(ReadFileOrEmpty(dbPath()).starts_with(armour), armoured);
    auto get = run({"secret", "get", "api", "--field", "value"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, "v1\n");
    EXPECT_TRUE(ReadFileOrEmpty(dbPath()).starts_with(armour)) << "the save writes armour";
  }
}

// A protected key asks once per session: later commands, run without any terminal, open the
// store with the kept file key, also after saves that wrapped a new one.
TEST_F(SecretSSH, ProtectedKeyUnlocksOncePerSessionUntilLocked) {
  const std::string prompt = initProtected();
  EXPECT_EQ(keptKey(), "");  // the set-up keeps nothing

  auto set = runTyping({"secret", "set", "k", "--value", "v1"}, prompt, kPassphrase);
  ASSERT_EQ(set.status, 0) << set.screen;
  // Possessor-only permissions, and the default auto-lock of 15 minutes as the kernel's timeout.
  EXPECT_TRUE(std::regex_match(keptKey(), std::regex("3f000000 1[45]m"))) << keptKey();

  auto get = run({"secret", "get", "k", "--field", "value"});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "v1\n");
  // Each save wraps a fresh file key to the public key (a new stanza at the start of the
  // header); the session keeps up with it.
  std::string before = ReadFileOrEmpty(dbPath());
  auto saved = run({"secret", "set", "k2", "--value", "v2"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_NE(ReadFileOrEmpty(dbPath()).substr(0, 200), before.substr(0, 200));
  auto after_save = run({"secret", "get", "k2", "--field", "value"});
  ASSERT_EQ(after_save.status, 0) << after_save.err;
  EXPECT_EQ(after_save.out, "v2\n");

  // The age tool opens what the kept key saved, with the key and its passphrase.
  auto age = RunOnPty({"/usr/bin/age", "-d", "-i", home_ / ".ssh/id_ed25519", dbPath()},
                      home_.path(), {{"passphrase", std::string(kPassphrase) + "\n", true}});
  ASSERT_EQ(age.status, 0) << age.screen << age.err;
  EXPECT_NE(age.screen.find("\"value\": \"v2\""), std::string::npos) << age.screen;

  EXPECT_EQ(run({"secret", "lock"}).out, "✓ Secrets locked\n");
  EXPECT_EQ(keptKey(), "");
  // Asked again: without a terminal the passphrase cannot be read, piped or not.
  auto piped = run({"secret", "list"}, std::string(kPassphrase) + "\n");
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("failed to read passphrase: standard input is not a terminal"),
            std::string::npos)
      << piped.err;

  // A wrong passphrase keeps nothing.
  auto wrong = runTyping({"secret", "list"}, prompt, "not it");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.screen.find("failed to open SSH key: incorrect passphrase"), std::string::npos)
      << wrong.screen;
  EXPECT_EQ(keptKey(), "");
}

TEST_F(SecretSSH, NothingIsKeptWithZeroMinutesOrForKeysThatNeverAsk) {
  const std::string prompt = initProtected();
  SetAutoLockMinutes(home_.path(), 0);
  auto get = runTyping({"secret", "list"}, prompt, kPassphrase);
  ASSERT_EQ(get.status, 0) << get.screen;
  EXPECT_EQ(keptKey(), "");

  std::filesystem::remove_all(home_ / ".torvane");
  std::string key = makeKey("id_plain", "ed25519", "");
  ASSERT_EQ(run({"secret", "init", "--method", "ssh", "--ssh-key", key}, "y\n").status, 0);
  ASSERT_EQ(run({"secret", "set", "k", "--value", "v"}).status, 0);
  EXPECT_EQ(keptKey(), "");
}

// The passphrase prompt goes to the terminal through standard error, so that what a pipe
// receives from `secret get --field` is the value alone.
TEST_F(SecretSSH, PassphrasePromptStaysOutOfPipedOutput) {
  const std::string prompt = initProtected();
  ASSERT_EQ(runTyping({"secret", "set", "k", "--value", "v1"}, prompt, kPassphrase).status, 0);
  ASSERT_EQ(run({"secret", "lock"}).status, 0);
  auto get = runTyping({"secret", "get", "k", "--field", "value"}, prompt, kPassphrase);
  ASSERT_EQ(get.status, 0) << get.screen << get.out;
  EXPECT_EQ(get.out, "v1\n");
  EXPECT_NE(get.screen.find(prompt), std::string::npos) << get.screen;
  EXPECT_EQ(get.screen.find(kPassphrase), std::string::npos) << get.screen;
}

TEST_F(SecretSSH, AForeignPublicKeyIsRefusedBeforeAnythingIsWritten) {
  std::string key = makeKey("id_ed25519", "ed25519", "");
  std::string other = makeKey("other", "rsa", "");
  std::filesystem::copy_file(other + ".pub", key + ".pub",
                             std::filesystem::copy_options::overwrite_existing);
  auto init = run({"secret", "init", "--method", "ssh", "--ssh-key", key}, "y\n");
  EXPECT_EQ(init.status, 1);
  EXPECT_NE(init.err.find("failed to save initial database: "), std::string::npos) << init.err;
  EXPECT_NE(init.err.find("the public key " + key + ".pub does not belong to the private key " +
                          key + ": refusing to encrypt to it"),
            std::string::npos)
      << init.err;
  EXPECT_FALSE(std::filesystem::exists(dbPath()));
  EXPECT_FALSE(std::filesystem::exists(configPath()));
  for (const auto& e : std::filesystem::directory_iterator(secretsDir())) {
    ADD_FAILURE() << "left behind: " << e.path();
  }
}

}  // namespace
}  // namespace torvane::testing
