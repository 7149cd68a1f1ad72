#include "platform/staged_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace torvane::platform {
namespace {

using torvane::testing::ReadFileOrEmpty;
using torvane::testing::TempDir;
using torvane::testing::WriteFileOrDie;

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Committing as new never replaces what is there; committing replaces it. Either way the
// staged file is gone from the directory afterwards.
TEST(StagedFile, CommitNewOnlyTakesAFreeName) {
  struct Case {
    const char* name;
    bool existing;
    bool replace;
    bool want_ok;
    const char* want_text;
  };
  const Case cases[] = {
      {"free, as new", false, false, true, "staged"},
      {"free, replacing", false, true, true, "staged"},
      {"taken, as new", true, false, false, "old"},
      {"taken, replacing", true, true, true, "staged"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir / "key.pem";
    if (c.existing) WriteFileOrDie(path, "old");
    {
      auto staged = StagedFile::Write(path, "staged", platform::Protection::Private);
      ASSERT_TRUE(staged) << c.name << ": " << staged.error().Message();
      Status st = c.replace ? staged->Commit() : staged->CommitNew();
      EXPECT_EQ(static_cast<bool>(st), c.want_ok) << c.name;
      if (!st) {
        EXPECT_EQ(st.error().Message(), "open " + path + ": File exists") << c.name;
      }
    }  // the destructor removes a file that was not committed
    EXPECT_EQ(ReadFileOrEmpty(path), c.want_text) << c.name;
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"key.pem"}) << c.name;
    if (c.want_ok) {
      EXPECT_EQ(modeOf(path), 0600u) << c.name;
    }
  }
}

}  // namespace
}  // namespace torvane::platform
