// The secret commands run in-process against a store set up with a generated age key (fast: no
// password to stretch).
#include <gtest/gtest.h>

#include "cmd_fixture.hpp"
#include "config/config.hpp"
#include "secrets/encryption.hpp"
#include "secrets/init.hpp"

namespace torvane::cmd::testing {
namespace {

class SecretCommand : public CommandTest {
 protected:
  // The set-up `secret init --method age` does, without its messages.
  void initAge() {
    auto cfg = config::Load();
    ASSERT_TRUE(cfg) << cfg.error().Message();
    secrets::InitOptions options;
    options.Method = secrets::kEncryptionAge;
    auto st = secrets::InitializeSecrets(*cfg, options, cli::testing::Capture().file());
    ASSERT_TRUE(st) << st.error().Message();
  }
  void ok(const std::vector<std::string>& args) {
    auto r = run(args);
    ASSERT_TRUE(r.ok) << args[1] << ": " << r.out << r.err;
  }
};

TEST_F(SecretCommand, EmptyStoreListsAHint) {
  initAge();
  auto r = run({"secret", "list"});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.out, "No secrets found\n\nUse 'torvane secret set <name>' to create a secret\n");
}

TEST_F(SecretCommand, MaskingFollowsTheKeyName) {
  initAge();
  struct Case {
    std::string password;
    std::string shown;
  };
  // Lengths count bytes, so a multi-byte character may be cut.
  for (const auto& c : std::vector<Case>{
           {"abcd", "****"}, {"abcde", "ab*de"}, {"x", "****"}, {"pässwörd", "p\xc3******rd"}}) {
    ok({"secret", "set", "m", "--type", "smtp", "--host", "h", "--user", "u", "--smtp-password",
        c.password, "--port", "25"});
    auto r = run({"secret", "get", "m"});
    EXPECT_NE(r.out.find("    password: " + c.shown + "\n    port: 25\n"), std::string::npos)
        << c.password << "\n"
        << r.out;
  }
}

}  // namespace
}  // namespace torvane::cmd::testing
