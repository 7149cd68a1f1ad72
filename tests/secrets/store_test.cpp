// Storage and Manager over real files and a real age X25519 encryptor.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "secrets/encryption.hpp"
#include "secrets/manager.hpp"
#include "secrets/storage.hpp"
#include "support/process.hpp"

namespace torvane::secrets {
namespace {

using torvane::testing::ReadFileOrEmpty;
using torvane::testing::TempDir;
using torvane::testing::WriteFileOrDie;

// Every path a test uses lies under dir_, and SetUp makes only the two identities, so a test
// starts without a secrets directory. storage() and manager() build a new object on each call,
// which lets one test play several program runs over the same file.
class StoreTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
  // keys. The second identity is a valid key that the database is never encrypted to, for the
  // wrong-key case.
  void SetUp() override {
    ASSERT_TRUE(GenerateAgeKey(keyPath()));
    ASSERT_TRUE(GenerateAgeKey(dir_ / "other.txt"));
  }
  std::string keyPath() const { return dir_ / "identity.txt"; }
  std::string secretsDir() const { return dir_ / "secrets"; }
  std::string dbPath() const { return dir_ / "secrets/secrets.age"; }

  // An empty `key` selects identity.txt; a test passes another path to open the same database with
  // another identity. The text after << is evaluated only when the expectation fails, so error()
  // is not asked of a success.
  Storage storage(const std::string& key = "") const {
    auto enc = NewAgeEncryptor(key.empty() ? keyPath() : key);
    EXPECT_TRUE(enc) << enc.error().Message();
    return NewStorage(secretsDir(), std::move(*enc));
  }
  // NewManager loads the database while opening, so a manager starts from the file as it is at
  // this call. Two managers made before a change therefore stand for two runs that read the same
  // version.
  Manager manager() const {
    auto m = NewManager(storage());
    EXPECT_TRUE(m) << m.error().Message();
    return std::move(*m);
  }
  // The database as it is on disk now.
  Database onDisk() const {
    // Goes through a new Storage and not through a Manager, so it sees what was really saved and
    // adds nothing to the access counts. A failed load is recorded as a test failure and gives an
    // empty Database.
    auto db = storage().Load();
    EXPECT_TRUE(db) << db.error().Message();
    return db.value_or(Database{});
  }
  // directory_iterator promises no order, so comparing the result with a list is only dependable
  // for a single expected name.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(secretsDir())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  TempDir dir_;
};

// Used both as input and as the expected value: one test compares the whole stored map with it.
const std::map<std::string, std::string> kSMTP = {
    {"host", "smtp.test"}, {"port", "587"}, {"user", "me"}, {"password", "hunter22"}};

TEST_F(StoreTest, MissingFileIsAnEmptyDatabase) {
  Storage s = storage();
  EXPECT_FALSE(s.Exists());
  auto db = s.Load();
  ASSERT_TRUE(db);
  // A file that does not exist loads as a success with a usable version, which is what lets a
  // first run start without a setup step.
  EXPECT_EQ(db->Version, "1.0");
  EXPECT_TRUE(db->Secrets.empty());
  EXPECT_EQ(s.DBPath(), dbPath());
}

TEST_F(StoreTest, SaveIsPrivateArmouredAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(storage().Save(NewDatabase()));
  struct stat st {};
  ASSERT_EQ(::stat(secretsDir().c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits before the
  // comparison.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(dbPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Comparing the complete listing, and not just looking for the database, is what catches a
  // temporary file left beside it.
  EXPECT_EQ(entries(), std::vector<std::string>{"secrets.age"});
  // rfind with position 0 can match only at the start: it gives 0 when the text begins with the
  // prefix and npos otherwise. The error checks further down use the same idiom, as the tail of
  // those messages is not fixed here.
  EXPECT_EQ(ReadFileOrEmpty(dbPath()).rfind("-----BEGIN AGE ENCRYPTED FILE-----\n", 0), 0u);
  EXPECT_TRUE(onDisk().Secrets.empty());
}

TEST_F(StoreTest, WrongKeyOrDamagedFileFailsToDecryptAndChangesNothing) {
  Manager m = manager();
  ASSERT_TRUE(m.Set("a", "generic", {{"value", "v"}}, {}, ""));
  std::string before = ReadFileOrEmpty(dbPath());

  // The file is intact and only the identity differs, so the error has to come from decryption.
  // Opening the manager fails as a whole; it does not fall back to an empty database, which a
  // later save could write over the real one.
  auto wrong = NewManager(storage(dir_ / "other.txt"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message().rfind("failed to load secrets database: failed to decrypt "
                                          "secrets in " +
                                              dbPath() + " (wrong password/key?): ",
                                          0),
            0u)
      << wrong.error().Message();

  std::string damaged = before;
  // Replaces one character in the middle and keeps the length. An 'A' becomes 'B' and anything
  // else becomes 'A', so the text is sure to differ whatever stood there.
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
  WriteFileOrDie(dbPath(), damaged);
  auto broken = storage().Load();
  ASSERT_FALSE(broken);
  // A damaged file is told apart from a wrong key.
  EXPECT_EQ(broken.error().Message().rfind("the secrets database " + dbPath() + " is damaged: ", 0),
            0u)
      << broken.error().Message();
  // A failed load must leave the file as it found it, so that the damaged copy is still there to
  // be examined or restored.
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), damaged);
}

TEST_F(StoreTest, PlaintextThatIsNotADatabaseIsAParseError) {
  Storage s = storage();
  std::filesystem::create_directories(secretsDir());
  // Both texts are sealed with the right key, so decryption succeeds and the failure belongs to
  // parsing. The first is not JSON at all; the second is valid JSON whose "secrets" is a number
  // instead of an object.
  for (const char* plain : {"not json", "{\"secrets\": 5}"}) {
    auto sealed = s.GetEncryptor().Encrypt(plain);
    ASSERT_TRUE(sealed);
    WriteFileOrDie(dbPath(), *sealed);
    auto db = s.Load();
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().Message().rfind("failed to parse secrets database " + dbPath() + ": ", 0),
              0u)
        << db.error().Message();
  }
  // A null "secrets" is accepted as an empty set, unlike the number above. Saving it again must
  // write an object, so the null does not survive a round trip.
  auto sealed = s.GetEncryptor().Encrypt(R"({"version":"1.0","secrets":null})");
  WriteFileOrDie(dbPath(), *sealed);
  auto db = s.Load();
  ASSERT_TRUE(db);
  ASSERT_TRUE(s.Save(*db));
  auto plain = s.GetEncryptor().Decrypt(ReadFileOrEmpty(dbPath()));
  ASSERT_TRUE(plain);
  // Pins the exact plaintext: two-space indentation, "version" before "secrets", and no newline at
  // the end.
  EXPECT_EQ(*plain, "{\n  \"version\": \"1.0\",\n  \"secrets\": {}\n}");
}

TEST_F(StoreTest, NewSecretGetsIdTimesAndNoDescription) {
  Manager m = manager();
  ASSERT_TRUE(m.Set("mail", "smtp", kSMTP, {"smtp-tova"}, ""));
  Database db = onDisk();
  const Secret& s = db.Secrets.at("mail");
  EXPECT_EQ(s.ID.size(), 36u);
  EXPECT_EQ(s.Name, "mail");
  EXPECT_EQ(s.Type, "smtp");
  EXPECT_EQ(s.Data, kSMTP);
  // Equal times mark a secret that was never updated; a later Set moves UpdatedAt alone.
  EXPECT_EQ(s.Metadata.CreatedAt, s.Metadata.UpdatedAt);
  EXPECT_FALSE(s.Metadata.CreatedAt.IsZero());
  EXPECT_EQ(s.Metadata.AccessCount, 0);
  EXPECT_TRUE(s.Metadata.LastAccess.IsZero());
  EXPECT_EQ(s.Metadata.Tags, std::vector<std::string>{"smtp-tova"});
  // The file itself is encrypted, so the JSON is checked by marshalling the loaded database again.
  // An empty description leaves its key out, whereas a LastAccess that was never set is still
  // written, as the first instant of year 1.
  std::string plain = MarshalDatabase(db);
  EXPECT_EQ(plain.find("\"description\""), std::string::npos);
  EXPECT_NE(plain.find("\"last_access\": \"0001-01-01T00:00:00Z\""), std::string::npos);
}

TEST_F(StoreTest, UpdateReplacesTypeAndDataButKeepsTagsAndDescriptionWhenNotGiven) {
  Manager m = manager();
  ASSERT_TRUE(m.Set("k", "generic", {{"value", "1"}}, {"a", "b"}, "desc"));
  // Makes the access count and last access time non-zero. Without this Get, the checks below would
  // compare zero with zero and could not show that Set keeps them.
  ASSERT_TRUE(m.Get("k"));
  Secret first = onDisk().Secrets.at("k");
  ASSERT_TRUE(m.Set("k", "api_key", {{"value", "2"}}, {}, ""));
  Secret second = onDisk().Secrets.at("k");
  EXPECT_EQ(second.ID, first.ID);
  EXPECT_EQ(second.Type, "api_key");
  EXPECT_EQ(second.Data.at("value"), "2");
  EXPECT_EQ(second.Metadata.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(second.Metadata.Description, "desc");
  EXPECT_EQ(second.Metadata.CreatedAt, first.Metadata.CreatedAt);
  // Still 1: neither the second Set nor the reads through onDisk() count as an access.
  EXPECT_EQ(second.Metadata.AccessCount, 1);
  EXPECT_EQ(second.Metadata.LastAccess, first.Metadata.LastAccess);
  // Needs stored times fine enough to tell apart two calls made in quick succession.
  EXPECT_NE(second.Metadata.UpdatedAt, first.Metadata.UpdatedAt);

  // Tags that are given replace the old ones and are not merged: {"a", "b"} becomes {"c"}.
  ASSERT_TRUE(m.Set("k", "api_key", {{"value", "3"}}, {"c"}, "new"));
  Secret third = onDisk().Secrets.at("k");
  EXPECT_EQ(third.Metadata.Tags, std::vector<std::string>{"c"});
  EXPECT_EQ(third.Metadata.Description, "new");
}

TEST_F(StoreTest, InvalidSetAndUnknownNamesChangeNothing) {
  Manager m = manager();
  ASSERT_TRUE(m.Set("k", "generic", {{"value", "1"}}, {}, ""));
  // age encrypts each file under a fresh random key, so even saving the same contents again would
  // change these bytes. Equality at the end thus shows that nothing was saved, not merely that the
  // contents match.
  std::string before = ReadFileOrEmpty(dbPath());

  auto empty_name = m.Set("", "generic", {{"value", "1"}}, {}, "");
  ASSERT_FALSE(empty_name);
  EXPECT_EQ(empty_name.error().Message(), "secret name cannot be empty");
  // Uses a name that exists, so accepting the empty map would wipe a stored secret.
  auto empty_data = m.Set("k", "generic", {}, {}, "");
  ASSERT_FALSE(empty_data);
  EXPECT_EQ(empty_data.error().Message(), "secret data cannot be empty");
  auto missing = m.Get("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "secret not found: nope");
  // Callers can test for the kind of error without parsing the message, which carries the name.
  EXPECT_TRUE(Is(missing.error(), kSecretNotFound));
  auto gone = m.Delete("nope");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "secret not found: nope");
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), before);
}

TEST_F(StoreTest, GetCountsAccessesOnDiskAndHandsOutCopies) {
  Manager m = manager();
  ASSERT_TRUE(m.Set("k", "generic", {{"value", "1"}}, {}, ""));
  auto first = m.Get("k");
  ASSERT_TRUE(first);
  // The copy handed out already includes the access being made, so the first Get reports 1 and not
  // 0.
  EXPECT_EQ(first->Metadata.AccessCount, 1);
  EXPECT_FALSE(first->Metadata.LastAccess.IsZero());
  // Edits the caller's copy only; the next Get must still return "1".
  first->Data["value"] = "changed";
  auto second = m.Get("k");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Metadata.AccessCount, 2);
  EXPECT_EQ(second->Data.at("value"), "1");
  EXPECT_EQ(onDisk().Secrets.at("k").Metadata.AccessCount, 2);
}

TEST_F(StoreTest, ListIsSortedByteWiseWithoutDataAndRecordsNothing) {
  Manager m = manager();
  // Added out of order on purpose. By byte value 'A' (0x41) comes before 'a' (0x61) and 'b'
  // (0x62), so the order expected is A, a, b.
  for (const char* name : {"b", "A", "a"})
    ASSERT_TRUE(m.Set(name, "generic", {{"value", name}}, {}, ""));
  std::string before = ReadFileOrEmpty(dbPath());
  auto list = m.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "A");
  EXPECT_EQ(list[1].Name, "a");
  EXPECT_EQ(list[2].Name, "b");
  for (const auto& s : list) {
    EXPECT_TRUE(s.Data.empty());
    EXPECT_EQ(s.Metadata.AccessCount, 0);
  }
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), before);
}

TEST_F(StoreTest, DeleteRemovesFromDisk) {
  Manager m = manager();
  ASSERT_TRUE(m.Set("a", "generic", {{"value", "1"}}, {}, ""));
  ASSERT_TRUE(m.Set("b", "generic", {{"value", "2"}}, {}, ""));
  ASSERT_TRUE(m.Delete("a"));
  Database db = onDisk();
  // count() is used because at() would throw for the missing name instead of reporting a failed
  // expectation.
  EXPECT_EQ(db.Secrets.count("a"), 0u);
  EXPECT_EQ(db.Secrets.count("b"), 1u);
}

TEST_F(StoreTest, TagAndTypeQueries) {
  Manager m = manager();
  // The tag is given twice, yet the query must return this secret once.
  ASSERT_TRUE(m.Set("g", "generic", {{"value", "1"}}, {"smtp-tova", "smtp-tova"}, ""));
  // Differs from the searched tag only in case, so it must not match.
  ASSERT_TRUE(m.Set("s", "smtp", kSMTP, {"SMTP-TOVA"}, ""));
  ASSERT_TRUE(m.Set("t", "smtp", kSMTP, {"x"}, ""));

  auto tagged = m.GetByTag("smtp-tova");
  ASSERT_EQ(tagged.size(), 1u);
  EXPECT_EQ(tagged[0].Name, "g");
  EXPECT_EQ(tagged[0].Data.at("value"), "1");
  // The default is chosen by tag alone: "g" is returned although its type is generic. Finding it
  // does not count as an access.
  auto def = m.FindDefaultSMTP();
  ASSERT_TRUE(def) << def.error().Message();
  EXPECT_EQ(def->Name, "g");
  EXPECT_EQ(def->Metadata.AccessCount, 0);

  auto smtp = m.GetByType("smtp");
  ASSERT_EQ(smtp.size(), 2u);
  // A query by type leaves the data out, while the query by tag above returned it.
  for (const auto& s : smtp) EXPECT_TRUE(s.Data.empty());

  // Replaces the tag "x", so "g" and "t" now both carry the default tag and the choice is
  // ambiguous.
  ASSERT_TRUE(m.Set("t", "smtp", kSMTP, {"smtp-tova"}, ""));
  auto two = m.FindDefaultSMTP();
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().Message(),
            "multiple SMTP secrets with 'smtp-tova' tag found, please specify one");
  // With "g" and "t" gone, only "s" is left, and its upper-case tag does not make it a default.
  ASSERT_TRUE(m.Delete("g"));
  ASSERT_TRUE(m.Delete("t"));
  auto none = m.FindDefaultSMTP();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no default SMTP secret found (tag with 'smtp-tova')");
}

TEST_F(StoreTest, DeletedDatabaseOpensEmptyAndIsRewritten) {
  {
    // The inner scope ends this manager before its directory is removed, so the one opened
    // afterwards stands for a new run.
    Manager m = manager();
    ASSERT_TRUE(m.Set("a", "generic", {{"value", "1"}}, {}, ""));
  }
  std::filesystem::remove_all(secretsDir());
  Manager m = manager();
  EXPECT_TRUE(m.List().empty());
  // The directory is gone as well as the file, so this save has to create both.
  ASSERT_TRUE(m.Set("b", "generic", {{"value", "2"}}, {}, ""));
  EXPECT_EQ(onDisk().Secrets.size(), 1u);
}

// Two runs that opened the same version: each change goes onto the latest file, so neither
// loses the other's (and a delete of a secret the other removed says so).
TEST_F(StoreTest, ChangesApplyToTheLatestVersion) {
  ASSERT_TRUE(manager().Set("shared", "generic", {{"value", "0"}}, {}, ""));
  // Both managers open while the file holds just "shared", so each one's copy goes stale as soon
  // as the other saves.
  Manager first = manager();
  Manager second = manager();
  ASSERT_TRUE(first.Set("a", "generic", {{"value", "1"}}, {}, ""));
  // This manager has not seen "a". Saving its own copy plus "b" would drop "a" from the file.
  ASSERT_TRUE(second.Set("b", "generic", {{"value", "2"}}, {"t"}, ""));
  ASSERT_TRUE(first.Delete("shared"));
  // "shared" was there when this manager opened, so the not-found error can only come from reading
  // the file again.
  auto again = second.Delete("shared");
  ASSERT_FALSE(again);
  EXPECT_TRUE(Is(again.error(), kSecretNotFound));
  Database db = onDisk();
  EXPECT_EQ(db.Secrets.size(), 2u);
  EXPECT_EQ(db.Secrets.at("a").Data.at("value"), "1");
  EXPECT_EQ(db.Secrets.at("b").Metadata.Tags, std::vector<std::string>{"t"});
}

// Edits of one secret and access counts go onto the latest version too: what another run
// stored, deleted or changed since this one read the file is what they see.
TEST_F(StoreTest, EditsAndAccessCountsApplyToTheLatestVersion) {
  ASSERT_TRUE(manager().Set("shared", "generic", {{"value", "0"}}, {}, ""));
  ASSERT_TRUE(manager().Set("doomed", "generic", {{"value", "0"}}, {}, ""));
  // Opened before the three changes below, so its copy holds "shared" with value "0", still has
  // "doomed" and lacks "new".
  Manager first = manager();
  Manager second = manager();
  ASSERT_TRUE(second.Set("shared", "generic", {{"value", "1"}}, {}, ""));
  ASSERT_TRUE(second.Add("new", "generic", {{"value", "2"}}, {}, ""));
  ASSERT_TRUE(second.Delete("doomed"));

  // The callback is handed the latest secret, with value "1", and changes the tags only. Both the
  // other run's value and these tags must be on disk at the end.
  ASSERT_TRUE(first.Update("shared", [](Secret& s) {
    EXPECT_EQ(s.Data.at("value"), "1");
    s.Metadata.Tags = {"t"};
    return Ok();
  }));
  // The name is absent from the copy this manager opened with, so the refusal shows that Add
  // checks the file.
  auto added = first.Add("new", "generic", {{"value", "3"}}, {}, "");
  ASSERT_FALSE(added);
  EXPECT_TRUE(Is(added.error(), kSecretExists));
  // The callback would succeed, so the error has to come from the lookup in the latest version.
  auto gone = first.Update("doomed", [](Secret&) { return Ok(); });
  ASSERT_FALSE(gone);
  EXPECT_TRUE(Is(gone.error(), kSecretNotFound));
  // A failed edit saves nothing.
  std::string before = ReadFileOrEmpty(dbPath());
  ASSERT_FALSE(first.Update("shared", [](Secret&) { return Status(Fail("no")); }));
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), before);

  ASSERT_TRUE(second.Get("new"));  // second's copy is now behind first's
  auto got = second.Get("shared");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Metadata.Tags, std::vector<std::string>{"t"});
  Database db = onDisk();
  ASSERT_EQ(db.Secrets.size(), 2u);
  EXPECT_EQ(db.Secrets.at("shared").Data.at("value"), "1");
  EXPECT_EQ(db.Secrets.at("shared").Metadata.Tags, std::vector<std::string>{"t"});
  // One Get each for "shared" and "new" gives a count of 1; the updates in between added nothing.
  EXPECT_EQ(db.Secrets.at("shared").Metadata.AccessCount, 1);
  EXPECT_EQ(db.Secrets.at("new").Data.at("value"), "2");
  EXPECT_EQ(db.Secrets.at("new").Metadata.AccessCount, 1);
}

TEST_F(StoreTest, FailedSavesKeepTheOldFileAndNoTemporaryFile) {
  Manager m = manager();
  ASSERT_TRUE(m.Set("a", "generic", {{"value", "1"}}, {}, ""));
  std::string before = ReadFileOrEmpty(dbPath());

  // A directory in the way of the temporary file: the write fails.
  std::filesystem::create_directories(dbPath() + ".tmp/x");
  // The failure comes before the real file is touched, so the old database must remain byte for
  // byte.
  auto write = m.Set("b", "generic", {{"value", "2"}}, {}, "");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().Message().rfind("failed to write secrets database: ", 0), 0u)
      << write.error().Message();
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), before);
  // The save after Get is best effort.
  auto got = m.Get("a");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Metadata.AccessCount, 1);
  EXPECT_EQ(ReadFileOrEmpty(dbPath()), before);
  // Clears the first obstacle, so that the failures below come from the database path alone.
  std::filesystem::remove_all(dbPath() + ".tmp");

  // A non-empty directory in place of the database: a change reports that it cannot read
  // the latest version, and a first save (which reads nothing) that the rename failed.
  std::filesystem::rename(dbPath(), dir_ / "saved.age");
  std::filesystem::create_directories(dbPath() + "/x");
  auto reread = m.Set("c", "generic", {{"value", "3"}}, {}, "");
  ASSERT_FALSE(reread);
  EXPECT_EQ(reread.error().Message().rfind("failed to load secrets database: ", 0), 0u)
      << reread.error().Message();
  // Calls Storage directly, because a Manager would fail at loading and never get as far as the
  // rename.
  auto rename = storage().Save(NewDatabase());
  ASSERT_FALSE(rename);
  EXPECT_EQ(rename.error().Message().rfind("failed to save secrets database: ", 0), 0u)
      << rename.error().Message();
  EXPECT_FALSE(std::filesystem::exists(dbPath() + ".tmp"));
}

}  // namespace
}  // namespace torvane::secrets
