// The master-password method for daily use: one unlock per terminal session (the kernel's
// session keyring), saves without a second scrypt that any age tool still opens, and changing
// the password. Every unlock by password costs one scrypt, so these tests stay few.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>

#include "secret_pty.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

constexpr const char* kPassword = "correct horse";

class SecretSession : public ::testing::Test {
 protected:
  void SetUp() override {
    JoinNewSessionKeyring();
    auto init = run({"secret", "init", "--method", "password", "--password-stdin"}, kPassword);
    ASSERT_EQ(init.status, 0) << init.err;
  }
  // No terminal and no TORVANE_MASTER_PASSWORD: only the session can unlock.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions o;
    if (!input.empty()) o.stdin_data = input + "\n";
    o.unset_env = {"TORVANE_MASTER_PASSWORD"};
    return RunTorvane(home_.path(), args, o);
  }
  std::string dbPath() const { return home_ / ".torvane/secrets/secrets.age"; }
  std::string keptKey() { return KeptFileKey(dbPath()); }
  void setAutoLock(int minutes) { SetAutoLockMinutes(home_.path(), minutes); }

  TempDir home_;
};

TEST_F(SecretSession, OneUnlockServesTheSessionUntilLocked) {
  EXPECT_EQ(keptKey(), "");  // the set-up keeps nothing
  auto set = run({"secret", "set", "k", "--value", "v", "--password-stdin"}, kPassword);
  ASSERT_EQ(set.status, 0) << set.err;
  // Possessor-only permissions, and the default auto-lock of 15 minutes as the kernel's timeout.
  EXPECT_TRUE(std::regex_match(keptKey(), std::regex("3f000000 1[45]m"))) << keptKey();

  auto get = run({"secret", "get", "k", "--field", "value"});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "v\n");
  EXPECT_EQ(run({"secret", "get", "k"}).status, 0);  // a save in between keeps the key valid

  auto lock = run({"secret", "lock"});
  EXPECT_EQ(lock.out, "✓ Secrets locked\n");
  EXPECT_EQ(keptKey(), "");
  auto locked = run({"secret", "get", "k", "--field", "value"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.out, "Enter master password: \n");
  EXPECT_EQ(run({"secret", "lock"}).out, "Secrets were not unlocked in this session\n");

  // A wrong password keeps nothing.
  auto wrong = run({"secret", "list", "--password-stdin"}, "wrong horse");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(keptKey(), "");
}

// A password given for the run is checked even while the session keeps a key; the environment
// variable is the session's own password and takes the session's path.
TEST_F(SecretSession, AnExplicitPasswordIsCheckedWhileAKeyIsKept) {
  ASSERT_EQ(run({"secret", "set", "k", "--value", "v", "--password-stdin"}, kPassword).status, 0);
  const std::string serial = SessionKeySerial("torvane:file-key:" + dbPath());
  ASSERT_NE(serial, "");
  const std::string wrong_text = " (wrong password/key?): failed to decrypt (wrong key/password?)";
  auto by_option = run({"secret", "list", "-p", "wrong horse"});
  EXPECT_EQ(by_option.status, 1);
  EXPECT_NE(by_option.err.find(wrong_text), std::string::npos) << by_option.err;
  EXPECT_EQ(by_option.out, "");
  auto by_stdin = run({"secret", "get", "k", "--field", "value", "--password-stdin"}, "wrong");
  EXPECT_EQ(by_stdin.status, 1);
  EXPECT_NE(by_stdin.err.find(wrong_text), std::string::npos) << by_stdin.err;
  EXPECT_EQ(by_stdin.out, "");
  EXPECT_EQ(SessionKeySerial("torvane:file-key:" + dbPath()), serial)
      << "a failed attempt leaves the session's key as it was";

  RunOptions env_wrong;
  env_wrong.env = {{"TORVANE_MASTER_PASSWORD", "wrong horse"}};
  auto by_env = RunTorvane(home_.path(), {"secret", "get", "k", "--field", "value"}, env_wrong);
  EXPECT_EQ(by_env.status, 0) << by_env.err;
  EXPECT_EQ(by_env.out, "v\n");
  auto right = run({"secret", "get", "k", "--field", "value", "-p", kPassword});
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(right.out, "v\n");
}

TEST_F(SecretSession, TheKeyExpiresAndZeroMinutesKeepsNothing) {
  ASSERT_EQ(run({"secret", "list", "--password-stdin"}, kPassword).status, 0);
  ASSERT_NE(keptKey(), "");
  // The kernel's timeout is what locks: shorten it to one second and wait until it has gone.
  ASSERT_EQ(torvane::testing::Run({"/usr/bin/keyctl", "timeout",
                                   SessionKeySerial("torvane:file-key:" + dbPath()), "1"})
                .status,
            0);
  while (!keptKey().empty()) ::usleep(100000);
  auto expired = run({"secret", "list"});
  EXPECT_EQ(expired.status, 1);
  EXPECT_EQ(expired.out, "Enter master password: \n");

  setAutoLock(0);
  ASSERT_EQ(run({"secret", "list", "--password-stdin"}, kPassword).status, 0);
  EXPECT_EQ(keptKey(), "");
}

// What a child of torvane gets of the kept key: a plugin, a `secret exec` command. Each starts
// in a session keyring of its own, so that neither reading the key by its serial nor searching
// the session for it works, while this test's process (of the same session) can read it.
TEST_F(SecretSession, ChildrenPossessNoneOfTheSessionsKeys) {
  ASSERT_EQ(run({"secret", "list", "--password-stdin"}, kPassword).status, 0);
  const std::string desc = "torvane:file-key:" + dbPath();
  const std::string serial = SessionKeySerial(desc);
  ASSERT_NE(serial, "");
  auto own = torvane::testing::Run({"/usr/bin/keyctl", "pipe", serial});
  ASSERT_EQ(own.status, 0) << "the test's process possesses the key: " << own.err;
  EXPECT_EQ(own.out.size(), 24u);  // the file key and the time it locks

  const std::string spy = home_ / "spy.sh";
  WriteFileOrDie(spy,
                 "#!/bin/sh\n"
                 "if keyctl pipe \"$1\" >/dev/null 2>&1; then echo 'pipe: read'; "
                 "else echo 'pipe: refused'; fi\n"
                 "if keyctl search @s user \"$2\" >/dev/null 2>&1; then echo 'search: found'; "
                 "else echo 'search: none'; fi\n");
  ASSERT_EQ(::chmod(spy.c_str(), 0755), 0);
  const std::string refused = "pipe: refused\nsearch: none\n";

  auto exec = run({"secret", "exec", "--", spy, serial, desc});
  EXPECT_EQ(exec.status, 0) << exec.err;
  EXPECT_EQ(exec.out, refused);

  std::string plugins = home_ / ".torvane/plugins";
  ASSERT_EQ(torvane::testing::Run({"/bin/mkdir", "-p", plugins}).status, 0);
  auto packed = torvane::testing::Run(
      {std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin", "pack", "-k",
       TORVANE_SIGNING_KEY, "-o", plugins + "/spy.tplugin", "--name", "spy", "--version", "1.0.0",
       "--author", "Tests", "--platform", "linux-amd64=" + spy, "--command", "spy:reads keys"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  auto plugin = run({"spy", serial, desc});
  EXPECT_EQ(plugin.status, 0) << plugin.err;
  EXPECT_EQ(plugin.out, refused);

  EXPECT_NE(keptKey(), "") << "the session itself still keeps the key";
}

// What the age tool decrypts with the password (answered on its terminal).
PtyResult ageDecrypt(const std::string& home, const std::string& file, const std::string& pw) {
  return RunOnPty({"/usr/bin/age", "-d", file}, home, {{"passphrase", pw + "\n", true}});
}

TEST_F(SecretSession, SavesKeepTheHeaderAndPasswdReplacesIt) {
  setAutoLock(0);
  auto armoredLines = [&]() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileOrEmpty(dbPath()));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  };
  auto first = armoredLines();
  ASSERT_EQ(run({"secret", "set", "a", "--value", "one", "--password-stdin"}, kPassword).status, 0);
  ASSERT_EQ(run({"secret", "set", "b", "--value", "two", "--password-stdin"}, kPassword).status, 0);
  auto third = armoredLines();
  // The header (scrypt stanza and MAC, 148 bytes) fills the first three armour lines of 48
  // bytes each; the fourth holds its end and the payload's fresh nonce.
  ASSERT_GT(third.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(first.begin() + 1, first.begin() + 4),
            std::vector<std::string>(third.begin() + 1, third.begin() + 4));
  EXPECT_NE(first[4], third[4]);
  auto age = ageDecrypt(home_.path(), dbPath(), kPassword);
  EXPECT_EQ(age.status, 0) << age.screen << age.err;
  EXPECT_NE(age.screen.find("\"two\""), std::string::npos) << age.screen;

  const std::string fresh = "battery staple";
  auto passwd = RunOnPty({TorvaneBin(), "secret", "passwd"}, home_.path(),
                         {{"Enter master password: ", std::string(kPassword) + "\n", true},
                          {"Enter new master password: ", fresh + "\n", true},
                          {"Confirm new master password: ", fresh + "\n", true}},
                         {{"TORVANE_MASTER_PASSWORD", ""}});
  ASSERT_EQ(passwd.status, 0) << passwd.screen << passwd.err;
  EXPECT_NE(passwd.screen.find("✓ Master password changed\n"), std::string::npos);
  EXPECT_NE(armoredLines()[1], third[1]);

  EXPECT_NE(ageDecrypt(home_.path(), dbPath(), kPassword).status, 0);
  auto age_new = ageDecrypt(home_.path(), dbPath(), fresh);
  EXPECT_EQ(age_new.status, 0) << age_new.err;
  EXPECT_NE(age_new.screen.find("\"one\""), std::string::npos);
  EXPECT_EQ(run({"secret", "list", "--password-stdin"}, kPassword).status, 1);
  auto get = run({"secret", "get", "a", "--field", "value", "--password-stdin"}, fresh);
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "one\n");
}

}  // namespace
}  // namespace torvane::testing
