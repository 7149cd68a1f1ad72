/*
 * Exercises loading, saving and path lookup of the settings against real files in a temporary home
 * directory. The code under test finds its files through HOME, so the fixture redirects that
 * variable before each test and restores it afterwards. Most tests write a file or save a Config,
 * then check the raw text, the directory entries or the result of Load. System and parser failures
 * are matched by the start of their message, because the rest depends on the cause.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/process.hpp"

namespace torvane::config {
namespace {

using torvane::testing::ReadFileOrEmpty;
using torvane::testing::TempDir;
using torvane::testing::WriteFileOrDie;

// Points HOME at a fresh directory and controls EDITOR for one test.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the pointer from getenv may become invalid once
    // setenv changes the variable.
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("EDITOR");
  }
  // Runs even when a test stops at a failed ASSERT or has unset HOME itself, so the next test
  // starts from the original value.
  void TearDown() override { ::setenv("HOME", saved_home_.c_str(), 1); }
  std::string configPath() const { return home_ / ".torvane/config.toml"; }

  TempDir home_;
  std::string saved_home_;
};

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. If stat
// fails, the test is marked failed and the zeroed struct gives 0.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sorted because directory iteration has no defined order. Comparing the full list also exposes
// leftovers such as a temporary file.
std::vector<std::string> dirEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ConfigTest, MissingFileGivesDefaultsAndWritesNothing) {
  ::setenv("EDITOR", "/usr/bin/vim", 1);
  auto c = Load();
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->Version, "1.0");
  EXPECT_EQ(c->Secrets.EncryptionMethod, "");
  EXPECT_EQ(c->Secrets.AutoLockMinutes, 15);
  EXPECT_TRUE(c->Secrets.AuditEnabled);
  EXPECT_FALSE(c->Secrets.Initialized);
  EXPECT_TRUE(c->General.CheckUpdates);
  EXPECT_FALSE(c->General.Telemetry);
  // The default editor is taken from EDITOR, which this test sets before loading.
  EXPECT_EQ(c->General.Editor, "/usr/bin/vim");
  EXPECT_TRUE(c->UI.Colors);
  EXPECT_TRUE(c->UI.Emojis);
  EXPECT_FALSE(c->UI.Verbose);
  EXPECT_FALSE(c->IsSecretsInitialized());
  // Load creates the data directory even though it leaves it empty.
  EXPECT_EQ(modeOf(home_ / ".torvane"), 0755u);
  EXPECT_TRUE(dirEntries(home_ / ".torvane").empty());
}

TEST_F(ConfigTest, FirstSaveWritesEveryDefaultInOrder) {
  Config c = DefaultConfig();
  // This call also saves, so no separate Save is needed before reading the file.
  ASSERT_TRUE(c.SetSecretsInitialized("age", "/h/.torvane/secrets/identity.txt"));
  // The SSH key path and the editor are empty here, and their keys are left out rather than
  // written as empty strings.
  EXPECT_EQ(ReadFileOrEmpty(configPath()),
            "version = \"1.0\"\n"
            "\n[secrets]\n"
            "encryption_method = \"age\"\n"
            "age_identity_path = \"/h/.torvane/secrets/identity.txt\"\n"
            "auto_lock_minutes = 15\n"
            "audit_enabled = true\n"
            "initialized = true\n"
            "\n[general]\n"
            "check_updates = true\n"
            "telemetry = false\n"
            "\n[ui]\n"
            "colors = true\n"
            "emojis = true\n"
            "verbose = false\n");
  EXPECT_EQ(modeOf(configPath()), 0644u);
  EXPECT_EQ(dirEntries(home_ / ".torvane"), std::vector<std::string>{"config.toml"});

  auto back = Load();
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_TRUE(back->IsSecretsInitialized());
  EXPECT_EQ(back->Secrets.EncryptionMethod, "age");
  EXPECT_EQ(back->Secrets.AgeIdentityPath, "/h/.torvane/secrets/identity.txt");
  // A key left out of the file comes back as an empty string, so omitting it loses nothing.
  EXPECT_EQ(back->Secrets.SSHKeyPath, "");
}

TEST_F(ConfigTest, EditorKeyFollowsEnvironment) {
  ASSERT_TRUE(DefaultConfig().Save());
  // SetUp cleared EDITOR, so the default editor is empty and gets no key.
  EXPECT_EQ(ReadFileOrEmpty(configPath()).find("editor"), std::string::npos);
  ::setenv("EDITOR", "/opt/my editor/bin/ed \"x\"", 1);
  ASSERT_TRUE(DefaultConfig().Save());
  // The quotes in the value must be escaped, or the TOML string would end at the first of them.
  EXPECT_NE(ReadFileOrEmpty(configPath()).find("editor = \"/opt/my editor/bin/ed \\\"x\\\"\"\n"),
            std::string::npos);
  auto back = Load();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->General.Editor, "/opt/my editor/bin/ed \"x\"");
}

TEST_F(ConfigTest, PartialFileLoadsEmptyValuesAndIsWrittenBackSo) {
  // Defaults apply when there is no file at all. Once a file exists, a missing key takes its zero
  // value: the auto lock becomes 0 instead of 15 and colours become false instead of true. Unknown
  // keys and tables are accepted and ignored.
  WriteFileOrDie(configPath(), "[secrets]\ninitialized = true\nunknown_key = 3\n[extra]\nx = 1\n");
  auto c = Load();
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->Version, "");
  EXPECT_TRUE(c->Secrets.Initialized);
  EXPECT_EQ(c->Secrets.AutoLockMinutes, 0);
  EXPECT_FALSE(c->Secrets.AuditEnabled);
  EXPECT_FALSE(c->General.CheckUpdates);
  EXPECT_FALSE(c->UI.Colors);
  EXPECT_FALSE(c->UI.Emojis);
  ASSERT_TRUE(c->Save());
  // Saving drops unknown_key and the extra table. An empty version or encryption method is still
  // written, unlike the empty paths and editor, which have no line.
  EXPECT_EQ(ReadFileOrEmpty(configPath()),
            "version = \"\"\n\n[secrets]\nencryption_method = \"\"\nauto_lock_minutes = 0\n"
            "audit_enabled = false\ninitialized = true\n\n[general]\ncheck_updates = false\n"
            "telemetry = false\n\n[ui]\ncolors = false\nemojis = false\nverbose = false\n");
}

TEST_F(ConfigTest, StringsSurviveTheRoundTrip) {
  // Each value holds something that could upset TOML quoting: quotes, backslashes, control
  // characters, multi-byte text, triple quotes or a comment sign. Raw control characters such as
  // 0x01 are not allowed in a TOML string, so they have to be escaped.
  const std::vector<std::string> values = {
      "plain",
      "with \"quotes\" and \\backslashes\\",
      "tab\there\nnewline\r\x01\x7f",
      "C:\\Users\\me\\.ssh\\id_ed25519",
      "ünïcødé 🦫",
      "'single' ''' \"\"\"",
      "# not a comment",
  };
  for (const auto& v : values) {
    Config c = DefaultConfig();
    c.Secrets.SSHKeyPath = v;
    c.General.Editor = v;
    // The round trip stays in memory; on a failure the generated text is printed with the value.
    auto text = MarshalConfig(c);
    ASSERT_TRUE(text) << text.error().Message();
    auto back = ParseConfig(*text);
    ASSERT_TRUE(back) << v << ": " << back.error().Message() << "\n" << *text;
    EXPECT_EQ(back->Secrets.SSHKeyPath, v);
    EXPECT_EQ(back->General.Editor, v);
  }
}

TEST_F(ConfigTest, InvalidUTF8CannotBeMarshalledAndLeavesTheFile) {
  ASSERT_TRUE(DefaultConfig().Save());
  std::string before = ReadFileOrEmpty(configPath());
  Config c = DefaultConfig();
  // The byte 0xff cannot occur in UTF-8, and TOML text must be UTF-8.
  c.General.Editor = "bad\xff";
  auto st = c.Save();
  ASSERT_FALSE(st);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(st.error().Message().rfind("failed to marshal config: ", 0), 0u)
      << st.error().Message();
  // Marshalling fails before the file is touched, so the earlier settings survive.
  EXPECT_EQ(ReadFileOrEmpty(configPath()), before);
}

TEST_F(ConfigTest, SetSecretsInitializedTouchesOnlyTheMethodsKey) {
  struct Case {
    std::string method;
    std::string want_ssh;
    std::string want_age;
  };
  // The path argument goes to the field of the chosen method. With "password" it is ignored and
  // both old paths stay; with "ssh" or "age" one is replaced and the other kept.
  for (const auto& tc : std::vector<Case>{{"password", "old-ssh", "old-age"},
                                          {"ssh", "/new/key", "old-age"},
                                          {"age", "old-ssh", "/new/key"}}) {
    Config c = DefaultConfig();
    c.Secrets.SSHKeyPath = "old-ssh";
    c.Secrets.AgeIdentityPath = "old-age";
    ASSERT_TRUE(c.SetSecretsInitialized(tc.method, "/new/key")) << tc.method;
    auto back = Load();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Secrets.EncryptionMethod, tc.method);
    EXPECT_TRUE(back->Secrets.Initialized);
    EXPECT_EQ(back->Secrets.SSHKeyPath, tc.want_ssh) << tc.method;
    EXPECT_EQ(back->Secrets.AgeIdentityPath, tc.want_age) << tc.method;
  }
}

TEST_F(ConfigTest, UnknownMethodWritesNothing) {
  Config c = DefaultConfig();
  // Method names are case-sensitive, and the empty string is refused although it is the default
  // value of the field.
  for (const char* method : {"gpg", "Password", ""}) {
    auto st = c.SetSecretsInitialized(method, "/k");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), std::string("invalid encryption method: ") + method);
  }
  EXPECT_FALSE(std::filesystem::exists(configPath()));
}

TEST_F(ConfigTest, BadFilesGiveParseOrReadErrors) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The first text is broken TOML. The others parse but hold a value of the wrong type, and their
  // messages name the dotted key. Nothing is converted: "yes" and 1 are not booleans, and 1.5 is
  // not cut to 1.
  for (const auto& tc : std::vector<Case>{
           {"version = ", "failed to parse config: "},
           {"[secrets]\ninitialized = \"yes\"\n",
            "failed to parse config: secrets.initialized: wrong type"},
           {"[secrets]\nauto_lock_minutes = 1.5\n",
            "failed to parse config: secrets.auto_lock_minutes"},
           {"version = 1\n", "failed to parse config: version: wrong type"},
           {"secrets = 3\n", "failed to parse config: secrets: expected a table"},
           {"[ui]\ncolors = 1\n", "failed to parse config: ui.colors: wrong type"},
       }) {
    WriteFileOrDie(configPath(), tc.text);
    auto c = Load();
    ASSERT_FALSE(c) << tc.text;
    EXPECT_EQ(c.error().Message().rfind(tc.want, 0), 0u) << c.error().Message();
  }
  std::filesystem::remove(configPath());
  // A directory at this path is not the same as a missing file, so Load must report it instead of
  // falling back to defaults. The file from the loop is removed first to free the name.
  std::filesystem::create_directory(configPath());
  auto c = Load();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message().rfind("failed to read config: ", 0), 0u) << c.error().Message();
}

TEST_F(ConfigTest, SaveReplacesStaleTemporaryFileAndLeavesNone) {
  // The stale content is longer than the new text, so writing over it without truncating would
  // leave a tail that Load could not parse.
  WriteFileOrDie(configPath() + ".tmp", "garbage from an earlier crash, much longer than a config");
  ASSERT_TRUE(DefaultConfig().Save());
  EXPECT_EQ(dirEntries(home_ / ".torvane"), std::vector<std::string>{"config.toml"});
  EXPECT_TRUE(Load());
}

TEST_F(ConfigTest, FailedRenameKeepsOldStateAndRemovesTemporaryFile) {
  // A non-empty directory where the settings file should be cannot be renamed over.
  std::filesystem::create_directories(configPath() + "/keep");
  auto st = DefaultConfig().Save();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("failed to save config: rename ", 0), 0u)
      << st.error().Message();
  // The temporary file was already written when the rename failed, so Save has to remove it on
  // this path too.
  EXPECT_FALSE(std::filesystem::exists(configPath() + ".tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(configPath() + "/keep"));
}

TEST_F(ConfigTest, UnwritableTemporaryFileIsAWriteError) {
  ASSERT_TRUE(DefaultConfig().Save());
  std::string before = ReadFileOrEmpty(configPath());
  // A non-empty directory under the temporary name can neither be opened for writing nor simply
  // deleted.
  std::filesystem::create_directories(configPath() + ".tmp/x");
  Config c = DefaultConfig();
  // Makes the new text differ from the saved one; otherwise the comparison below would pass even
  // if the file had been rewritten.
  c.UI.Verbose = true;
  auto st = c.Save();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("failed to write config: ", 0), 0u) << st.error().Message();
  EXPECT_EQ(ReadFileOrEmpty(configPath()), before);
}

TEST_F(ConfigTest, UnknownHomeIsReported) {
  ::unsetenv("HOME");
  // An unset HOME is an error; no other source for the home directory is tried.
  auto p = GetConfigPath();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(), "failed to get home directory: home directory unknown");
  auto d = GetSecretsDir();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "failed to get home directory: home directory unknown");
  // Load passes the failure on and does not return defaults.
  EXPECT_FALSE(Load());
}

TEST_F(ConfigTest, SecretsDirIsPrivateAndTightened) {
  auto d = GetSecretsDir();
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(*d, home_ / ".torvane/secrets");
  EXPECT_EQ(modeOf(*d), 0700u);
  EXPECT_EQ(modeOf(home_ / ".torvane"), 0755u);
  ::chmod(d->c_str(), 0755);
  // Calling it again on an existing directory resets the mode from 0755 to 0700.
  ASSERT_TRUE(GetSecretsDir());
  EXPECT_EQ(modeOf(*d), 0700u);

  // The directory is still empty, so a plain remove works and a file can take its name.
  std::filesystem::remove(*d);
  WriteFileOrDie(*d, "not a directory");
  auto bad = GetSecretsDir();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("failed to create secrets directory: ", 0), 0u);
}

TEST_F(ConfigTest, DefaultSSHKeyPrefersEd25519) {
  // With no key present the path is empty, not an error.
  EXPECT_EQ(GetDefaultSSHKeyPath(), "");
  EXPECT_FALSE(HasSSHKey());
  std::filesystem::create_directories(home_ / ".ssh");
  WriteFileOrDie(home_ / ".ssh/id_rsa", "k");
  EXPECT_EQ(GetDefaultSSHKeyPath(), home_ / ".ssh/id_rsa");
  WriteFileOrDie(home_ / ".ssh/id_ed25519", "k");
  // With both files present Ed25519 wins, whichever was created first.
  EXPECT_EQ(GetDefaultSSHKeyPath(), home_ / ".ssh/id_ed25519");
  EXPECT_TRUE(HasSSHKey());
}

}  // namespace
}  // namespace torvane::config
