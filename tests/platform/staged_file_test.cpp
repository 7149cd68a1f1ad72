#include "platform/staged_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
  // Directory order is unspecified, so the names are sorted to compare with a fixed list.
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

// A process id that no process has: a child that has ended and been reaped.
pid_t endedProcess() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A running process of another program: `sleep`, once its exec has happened (the pipe's
// write end closes with it).
pid_t startSleep() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char c;
  while (::read(fds[0], &c, 1) > 0) {
  }
  ::close(fds[0]);
  return pid;
}

// Writing into a folder removes the temporary files that killed runs left there: older than a
// minute and written by no running copy of the program. Everything else stays.
TEST(StagedFile, WritingSweepsWhatKilledRunsLeft) {
  TempDir dir;
  namespace fs = std::filesystem;
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  const pid_t ended = endedProcess();
  const pid_t other = startSleep();
  ASSERT_GT(other, 0);
  struct Entry {
    std::string name;
    bool is_old;
    bool swept;
  };
  const std::vector<Entry> entries = {
      {fmt::format(".tool.{}.0123abcd.tmp", ended), true, true},
      {fmt::format(".tool.{}.89abcdef.tmp", ended), false, false},  // its run may still write
      {fmt::format(".manifests.json.{}.deadbeef.tmp", ::getpid()), true, false},  // ours
      {fmt::format(".manifests.json.{}.0badf00d.tmp", other), true, true},  // not us
      {fmt::format(".tool.{}.0123abc.tmp", ended), true, false},  // not a name we write
      {fmt::format("tool.{}.0123abcd.tmp", ended), true, false},
      {"aliases.trove.tmp", true, false},
      {"tool", true, false},
  };
  for (const auto& e : entries) {
    WriteFileOrDie(dir / e.name, "left over");
    if (e.is_old) fs::last_write_time(dir / e.name, old);
  }
  auto staged = StagedFile::Write(dir / "other", "new", platform::Protection::Executable);
  ASSERT_TRUE(staged) << staged.error().Message();
  ASSERT_TRUE(staged->Commit());
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  for (const auto& e : entries) {
    EXPECT_EQ(fs::exists(dir / e.name), !e.swept) << e.name;
  }
  EXPECT_EQ(ReadFileOrEmpty(dir / "other"), "new");
}

}  // namespace
}  // namespace torvane::platform
