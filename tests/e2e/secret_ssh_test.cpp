// The "ssh" method with real OpenSSH keys, end to end: the built program, keys made by
// ssh-keygen, passphrases typed on a pseudo-terminal, and the age tool reading the database.
#include <gtest/gtest.h>

#include <filesystem>

#include "secret_pty.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

constexpr const char* kPassphrase = "ssh key passphrase";

class SecretSSH : public ::testing::Test {
 protected:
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
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions o;
    if (!input.empty()) o.stdin_data = input;
    return RunTorvane(home_.path(), args, o);
  }
  std::string secretsDir() const { return home_ / ".torvane/secrets"; }
  std::string dbPath() const { return home_ / ".torvane/secrets/secrets.age"; }
  std::string configPath() const { return home_ / ".torvane/config.toml"; }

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

TEST_F(SecretSSH, ProtectedKeyAsksForThePassphraseWithoutEcho) {
  std::string key = makeKey("id_ed25519", "ed25519", kPassphrase);
  const std::string prompt = "Enter passphrase for SSH key " + key + ": ";
  auto init = RunOnPty(
      {TorvaneBin(), "secret", "init", "--method", "ssh"}, home_.path(),
      {{"Is this correct? [y/N]: ", "y\n"}, {prompt, std::string(kPassphrase) + "\n", true}});
  ASSERT_EQ(init.status, 0) << init.screen << init.err;
  EXPECT_EQ(init.screen.find(kPassphrase), std::string::npos) << init.screen;

  auto set = RunOnPty({TorvaneBin(), "secret", "set", "k", "--value", "v1"}, home_.path(),
                      {{prompt, std::string(kPassphrase) + "\n", true}});
  ASSERT_EQ(set.status, 0) << set.screen << set.err;

  auto wrong =
      RunOnPty({TorvaneBin(), "secret", "list"}, home_.path(), {{prompt, "not it\n", true}});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("failed to open SSH key: incorrect passphrase"), std::string::npos)
      << wrong.err;

  auto piped = run({"secret", "list"}, "ssh key passphrase\n");
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("failed to read passphrase: standard input is not a terminal"),
            std::string::npos)
      << piped.err;

  // The age tool opens the database with the same key and passphrase.
  auto age = RunOnPty({"/usr/bin/age", "-d", "-i", key, dbPath()}, home_.path(),
                      {{"passphrase", std::string(kPassphrase) + "\n", true}});
  ASSERT_EQ(age.status, 0) << age.screen << age.err;
  EXPECT_NE(age.screen.find("\"value\": \"v1\""), std::string::npos) << age.screen;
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
