// Interoperability with the reference age command-line tool, in both directions:
// files we write open with `age -d`, files `age -a` writes open with ours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "secrets/encryption.hpp"
#include "support/process.hpp"

namespace torvane::secrets {
namespace {

using testing::ReadFileOrEmpty;
using testing::RunOptions;
using testing::TempDir;
using testing::WriteFileOrDie;

// Several chunks, a partial last one, and bytes that are not text.
std::string samplePlaintext() {
  std::string s = R"({"version": "1.0", "secrets": {"k": "v\u00e9"}})";
  for (int i = 0; s.size() < 150000; ++i) s += static_cast<char>(i * 31 + 7);
  return s;
}

// The tool's path from PATH ("" when absent): the runner takes a path, not a name.
std::string findTool(const std::string& name) {
  std::string path = platform::GetenvOr("PATH", "/usr/bin:/bin");
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find(':', start), path.size());
    std::string candidate = path.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A free function: inside a fixture, Run would name testing::Test::Run.
testing::RunResult runTool(std::vector<std::string> argv, const RunOptions& options = {}) {
  argv[0] = findTool(argv[0]);
  return testing::Run(argv, options);
}

// age reads passphrases from the terminal only, so it runs under a pseudo-terminal.
testing::RunResult runAgeWithTerminal(const std::string& command, const std::string& input) {
  RunOptions options;
  options.stdin_data = input;
  options.timeout_seconds = 120;
  return runTool({"script", "-q", "-e", "-c", command, "/dev/null"}, options);
}

class AgeInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"age", "age-keygen", "script", "ssh-keygen"}) {
      ASSERT_FALSE(findTool(tool).empty()) << tool << " is missing (scripts/setup.sh installs it)";
    }
    WriteFileOrDie(plain_path_, plain_);
  }
  TempDir dir_;
  std::string plain_ = samplePlaintext();
  std::string plain_path_ = dir_ / "plain.bin";
  std::string out_path_ = dir_ / "out.bin";
};

TEST_F(AgeInterop, AgeDecryptsOurX25519File) {
  std::string key = dir_ / "identity.txt";
  ASSERT_TRUE(GenerateAgeKey(key).has_value());
  auto enc = NewAgeEncryptor(key);
  ASSERT_TRUE(enc.has_value());
  auto sealed = enc->Encrypt(plain_);
  ASSERT_TRUE(sealed.has_value());
  WriteFileOrDie(dir_ / "secrets.age", *sealed);
  auto r = runTool({"age", "-d", "-i", key, "-o", out_path_, dir_ / "secrets.age"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileOrEmpty(out_path_), plain_);
}

TEST_F(AgeInterop, WeDecryptAgeArmouredX25519File) {
  std::string key = dir_ / "key.txt";
  ASSERT_EQ(runTool({"age-keygen", "-o", key}).status, 0);
  auto recipient = runTool({"age-keygen", "-y", key});
  ASSERT_EQ(recipient.status, 0);
  auto r = runTool({"age", "-a", "-r", recipient.out.substr(0, recipient.out.find('\n')), "-o",
                    dir_ / "x.asc", plain_path_});
  ASSERT_EQ(r.status, 0) << r.err;
  // age-keygen's own file has the same "# public key:" comment the program relies on.
  auto enc = NewAgeEncryptor(key);
  ASSERT_TRUE(enc.has_value()) << enc.error().Message();
  auto plain = enc->Decrypt(ReadFileOrEmpty(dir_ / "x.asc"));
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(*plain, plain_);
}

TEST_F(AgeInterop, PassphraseFilesBothWays) {
  const std::string password = "interop pass phrase";
  auto enc = NewPasswordEncryptor(password);
  ASSERT_TRUE(enc.has_value());

  auto sealed = enc->Encrypt(plain_);
  ASSERT_TRUE(sealed.has_value());
  WriteFileOrDie(dir_ / "ours.age", *sealed);
  auto d =
      runAgeWithTerminal("age -d -o " + out_path_ + " " + (dir_ / "ours.age"), password + "\n");
  ASSERT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_EQ(ReadFileOrEmpty(out_path_), plain_);

  auto e = runAgeWithTerminal("age -p -a -o " + (dir_ / "theirs.asc") + " " + plain_path_,
                              password + "\n" + password + "\n");
  ASSERT_EQ(e.status, 0) << e.out << e.err;
  std::string theirs = ReadFileOrEmpty(dir_ / "theirs.asc");
  auto plain = enc->Decrypt(theirs);
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(*plain, plain_);

  auto wrong = NewPasswordEncryptor("not it");
  ASSERT_TRUE(wrong.has_value());
  EXPECT_FALSE(wrong->Decrypt(theirs).has_value());
}

// Keys as ssh-keygen makes them, with and without a passphrase: a file we write opens with
// `age -d -i key`, and a file `age -R key.pub` writes opens with ours.
TEST_F(AgeInterop, OpenSSHKeysBothWays) {
  struct Case {
    std::string type;
    std::string passphrase;
  };
  const std::vector<Case> cases = {
      {"ed25519", ""}, {"ed25519", "ssh key pass"}, {"rsa", ""}, {"rsa", "ssh key pass"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + (c.passphrase.empty() ? " without passphrase" : " with passphrase"));
    std::string key = dir_ / ("id_" + c.type + (c.passphrase.empty() ? "" : "_pw"));
    std::vector<std::string> keygen = {"ssh-keygen", "-q", "-t",      c.type, "-N",
                                       c.passphrase, "-C", "interop", "-f",   key};
    if (c.type == "rsa") keygen.insert(keygen.end(), {"-b", "2048"});
    auto made = runTool(keygen);
    ASSERT_EQ(made.status, 0) << made.err;
    auto enc = NewSSHEncryptor(
        key, [&](const std::string&) -> Result<std::string> { return c.passphrase; });
    ASSERT_TRUE(enc.has_value()) << enc.error().Message();

    auto sealed = enc->Encrypt(plain_);
    ASSERT_TRUE(sealed.has_value()) << sealed.error().Message();
    std::string ours = dir_ / "ours.age";
    WriteFileOrDie(ours, *sealed);
    std::filesystem::remove(out_path_);
    auto d = c.passphrase.empty()
                 ? runTool({"age", "-d", "-i", key, "-o", out_path_, ours})
                 : runAgeWithTerminal("age -d -i " + key + " -o " + out_path_ + " " + ours,
                                      c.passphrase + "\n");
    ASSERT_EQ(d.status, 0) << d.out << d.err;
    EXPECT_EQ(ReadFileOrEmpty(out_path_), plain_);

    std::string theirs = dir_ / "theirs.asc";
    auto e = runTool({"age", "-a", "-R", key + ".pub", "-o", theirs, plain_path_});
    ASSERT_EQ(e.status, 0) << e.err;
    auto plain = enc->Decrypt(ReadFileOrEmpty(theirs));
    ASSERT_TRUE(plain.has_value()) << plain.error().Message();
    EXPECT_EQ(*plain, plain_);
  }
}

}  // namespace
}  // namespace torvane::secrets
