// Files the program reads that are no regular files: a FIFO nobody writes to, a link to a
// device that never ends. Each is refused at once, naming the file, and nothing stored changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

struct InputCase {
  std::string name;
  std::string file;  // relative to the home; made a FIFO or a link to /dev/zero
  std::vector<std::string> args;
};

const std::vector<InputCase>& inputCases() {
  static const std::vector<InputCase> cases = {
      {"ImportFile", "in.trove", {"alias", "import", "HOME/in.trove"}},
      {"IdentityFile", ".torvane/secrets/identity.txt", {"secret", "list"}},
      {"Database", ".torvane/secrets/secrets.age", {"secret", "get", "api"}},
      {"Settings", ".torvane/config.toml", {"secret", "list"}},
      {"AliasFile", ".torvane/scripts/aliases.trove", {"alias", "list"}},
  };
  return cases;
}

enum class Special { kFifo, kDevZero };

class NotARegularFile : public ::testing::TestWithParam<std::tuple<size_t, Special>> {};

TEST_P(NotARegularFile, IsRefusedAtOnce) {
  const InputCase& c = inputCases()[std::get<0>(GetParam())];
  TempDir home;
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"secret", "init", "--method", "age"},
                                             {"secret", "set", "api", "--value", "v"},
                                             {"alias", "set", "jq-pretty", "jq -C ."}}) {
    ASSERT_EQ(RunTorvane(home.path(), args).status, 0);
  }
  std::string target = home / c.file;
  if (fs::exists(target)) fs::rename(target, target + ".saved");
  if (std::get<1>(GetParam()) == Special::kFifo) {
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  } else {
    fs::create_symlink("/dev/zero", target);
  }
  std::vector<std::string> args = c.args;
  for (auto& a : args) {
    if (a.starts_with("HOME/")) a = home / a.substr(5);
  }
  RunOptions o;
  o.timeout_seconds = 20;  // the old way: a FIFO waits for ever, /dev/zero reads 2 GB
  auto r = RunTorvane(home.path(), args, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("read " + target + ": not a regular file"));
  // Put back, everything reads as before.
  fs::remove(target);
  if (fs::exists(target + ".saved")) fs::rename(target + ".saved", target);
  auto get = RunTorvane(home.path(), {"secret", "get", "api", "--field", "value"});
  EXPECT_EQ(get.out, "v\n") << get.err;
}

INSTANTIATE_TEST_SUITE_P(Files, NotARegularFile,
                         ::testing::Combine(::testing::Range<size_t>(0, inputCases().size()),
                                            ::testing::Values(Special::kFifo, Special::kDevZero)),
                         [](const auto& info) {
                           return inputCases()[std::get<0>(info.param)].name +
                                  (std::get<1>(info.param) == Special::kFifo ? "_Fifo"
                                                                             : "_DevZero");
                         });

}  // namespace
}  // namespace torvane::testing
