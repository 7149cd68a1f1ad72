// The local product manifest: defaults, fallbacks, the file written and read back.
#include "credits/manifest.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "net/test_server.hpp"
#include "support/assert.hpp"
#include "support/process.hpp"
#include "version/build_config.hpp"

namespace torvane::credits {
namespace {

using torvane::testing::ReadFileOrEmpty;
using torvane::testing::ScopedEnv;
using torvane::testing::TempDir;
using torvane::testing::WriteFileOrDie;

// Points HOME at a temporary directory so that the manifest paths fall inside it. The order of the
// fields matters: env_ reads the path of home_ while being constructed, so home_ must be declared
// first, and it is also destroyed last.
class ManifestTest : public ::testing::Test {
 protected:
  std::string dir() const { return home_ / ".config/torvane"; }
  std::string file() const { return dir() + "/torvane-manifest.json"; }

  TempDir home_;
  ScopedEnv env_{"HOME", home_.path()};
};

// Gives the permission bits, or 0 when stat fails, so the tests read 0 as "no such file". The mask
// drops the file type, which st_mode holds as well.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Compares with the build-time defaults, except for the timestamp, where only the form can be
// checked. The asserts return from this function alone, so a caller goes on after a failure. The
// size has to be asserted before the first contributor is read.
void expectDefaults(const Manifest& m) {
  ASSERT_HAS_VALUE(m.version);
  const auto& version = *m.version;
  EXPECT_EQ(version.version, "1.0.0");
  EXPECT_EQ(version.build_date, "2024-01-01T00:00:00Z");
  EXPECT_EQ(version.git_commit, "dev");
  ASSERT_HAS_VALUE(m.credits);
  const auto& credits = *m.credits;
  EXPECT_EQ(credits.author, build::kAuthor);
  EXPECT_EQ(credits.email, build::kContactEmail);
  EXPECT_EQ(credits.website, build::kWebsite);
  EXPECT_EQ(credits.description, build::kDescription);
  ASSERT_HAS_VALUE(credits.contributors);
  const auto& contributors = *credits.contributors;
  ASSERT_EQ(contributors.size(), 1u);
  EXPECT_EQ(contributors[0].name, build::kAuthor);
  EXPECT_EQ(contributors[0].role, "Creator & Lead Developer");
  EXPECT_EQ(contributors[0].email, "");
  EXPECT_TRUE(IsRFC3339(m.last_updated)) << m.last_updated;
}

TEST_F(ManifestTest, MissingFileGivesTheDefaultsAndWritesNothing) {
  auto m = LoadManifest();
  ASSERT_TRUE(m) << m.error().Message();
  expectDefaults(*m);
  // Loading creates the directory even though it writes no file there.
  EXPECT_EQ(modeOf(dir()), 0755u);
  EXPECT_EQ(modeOf(file()), 0u);
}

TEST_F(ManifestTest, SaveWritesTheDocumentedJsonAndLoadReadsItBack) {
  Manifest m = getDefaultManifest();
  m.credits = Credits{"Ada <a&b>", "", "https://example.org", "Line\none", std::nullopt};
  ASSERT_TRUE(SaveManifest(m));
  EXPECT_EQ(modeOf(file()), 0644u);
  std::string want =
      "{\n"
      "  \"version\": {\n"
      "    \"version\": \"1.0.0\",\n"
      "    \"build_date\": \"2024-01-01T00:00:00Z\",\n"
      "    \"git_commit\": \"dev\"\n"
      "  },\n"
      "  \"credits\": {\n"
      "    \"author\": \"Ada \\u003ca\\u0026b\\u003e\",\n"
      "    \"email\": \"\",\n"
      "    \"website\": \"https://example.org\",\n"
      "    \"description\": \"Line\\none\",\n"
      "    \"contributors\": null\n"
      "  },\n"
      "  \"last_updated\": \"" + m.last_updated + "\"\n"
      "}";
  // The comparison is exact to the byte, so indentation, member order and the missing newline at
  // the end are all part of the format.
  EXPECT_EQ(ReadFileOrEmpty(file()), want);

  auto back = LoadManifest();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->last_updated, m.last_updated);
  Manifest& loaded = *back;
  ASSERT_HAS_VALUE(loaded.credits);
  auto& credits = *loaded.credits;
  EXPECT_EQ(credits.author, "Ada <a&b>");
  EXPECT_EQ(credits.description, "Line\none");
  EXPECT_FALSE(credits.contributors);

  // Contributors are written with "email" only when there is one.
  credits.contributors = std::vector<Contributor>{{"Bob", "Dev", ""}, {"Cy", "", "c@x.org"}};
  // The second save replaces the first file. An empty email is left out, while an empty role is
  // still written, as the entry for Cy shows.
  ASSERT_TRUE(SaveManifest(*back));
  std::string text = ReadFileOrEmpty(file());
  EXPECT_NE(text.find("      {\n        \"name\": \"Bob\",\n        \"role\": \"Dev\"\n      },\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("\"role\": \"\",\n        \"email\": \"c@x.org\"\n"), std::string::npos);
}

TEST_F(ManifestTest, UnreadableContentFallsBackToTheDefaultsSilently) {
  // One member of the wrong type or an impossible date, such as 30 February, is enough to discard
  // the whole file; the good parts are not kept.
  const char* bad[] = {
      "{not json",
      "",
      "[]",
      R"({"credits": {"author": 5}})",
      R"({"credits": {"contributors": {}}})",
      R"({"credits": {"contributors": [{"name": true}]}})",
      R"({"version": "1.0"})",
      R"({"last_updated": "yesterday"})",
      R"({"last_updated": "2024-02-30T00:00:00Z"})",
  };
  for (const char* text : bad) {
    WriteFileOrDie(file(), text);
    auto m = LoadManifest();
    ASSERT_TRUE(m) << text;
    expectDefaults(*m);
    EXPECT_EQ(ReadFileOrEmpty(file()), text);  // nothing rewritten
  }
}

TEST_F(ManifestTest, MembersMissingFromTheFileStayNull) {
  // Names match in any letter case and unknown members are skipped. Readable content is not topped
  // up with defaults: an absent version stays unset, and an absent last_updated reads as the first
  // day of year 1.
  WriteFileOrDie(file(), R"({"CREDITS": {"Author": "Ada", "extra": 1}, "unknown": [1]})");
  auto m = LoadManifest();
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->version);
  const Manifest& loaded = *m;
  ASSERT_HAS_VALUE(loaded.credits);
  EXPECT_EQ(loaded.credits->author, "Ada");
  EXPECT_FALSE(loaded.credits->contributors);
  EXPECT_EQ(m->last_updated, "0001-01-01T00:00:00Z");

  // A bare JSON null is valid content, so it gives an empty manifest and not the defaults.
  WriteFileOrDie(file(), "null");
  m = LoadManifest();
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->version);
  EXPECT_FALSE(m->credits);
}

TEST_F(ManifestTest, ReadAndDirectoryFailuresAreErrors) {
  // mkdir makes one level at a time, so the parents come first.
  ASSERT_EQ(mkdir((home_ / ".config").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(file().c_str(), 0755), 0);  // a directory where the file should be
  auto m = LoadManifest();
  // A path that exists but cannot be read is an error, unlike a missing file, which gives the
  // defaults.
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().Message().find("torvane-manifest.json"), std::string::npos)
      << m.error().Message();
  Manifest fresh = getDefaultManifest();
  EXPECT_FALSE(SaveManifest(fresh));

  WriteFileOrDie(home_ / "blocked", "");
  ScopedEnv blocked("HOME", home_ / "blocked");  // .config cannot be made under a file
  EXPECT_FALSE(GetManifestPath());
  EXPECT_FALSE(LoadManifest());
  // An empty HOME is refused too. Both overrides last until the end of the test and are destroyed
  // in reverse order, this one first.
  ScopedEnv unset("HOME", "");
  EXPECT_FALSE(LoadManifest());
}

TEST(Timestamps, NowCarriesTheLocalOffset) {
  struct Case {
    const char* tz;
    const char* suffix;
  };
  // POSIX TZ strings count west of Greenwich as positive.
  const Case cases[] = {{"UTC0", "Z"}, {"XST-05:30", "+05:30"}, {"YST03", "-03:00"}};
  for (const auto& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    // The C library keeps the zone it has read, so it must be told to look at TZ again after each
    // change.
    tzset();
    std::string now = NowRFC3339();
    EXPECT_TRUE(IsRFC3339(now)) << now;
    // Compares as many characters from the end as the suffix has: one for Z, six for +05:30.
    EXPECT_EQ(now.substr(now.size() - std::string(c.suffix).size()), c.suffix) << now;
  }
  // The last override ended with its loop pass, so TZ is read once more to keep that zone from
  // reaching later tests.
  tzset();
}

TEST(Timestamps, RFC3339Check) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Nine fraction digits pass and ten fail. This is stricter than rfc3339::Parse, which accepts a
  // tenth digit and drops it, so the two checks cannot be swapped for each other.
  const Case cases[] = {
      {"2024-01-01T00:00:00Z", true},
      {"2024-02-29T23:59:59.123456789+05:30", true},
      {"0001-01-01T00:00:00Z", true},
      {"2023-02-29T00:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},
      {"2024-01-01 00:00:00Z", false},
      {"2024-01-01T00:00:00", false},
      {"2024-01-01T00:00:00.Z", false},
      {"2024-01-01T00:00:00.1234567890Z", false},
      {"2024-01-01T00:00:00+0530", false},
      {"2024-1-01T00:00:00Z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRFC3339(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace torvane::credits
