// The JSON test suite: y_ files accepted with simdjson's values, n_ rejected, i_ handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "json_oracle.hpp"

namespace torvane::json {
namespace {

// Lists the suite files whose names start with the prefix and an underscore. The error code
// overload doesn't throw when the directory is missing: the list stays empty, and the callers'
// ASSERT reports it. Directory order is unspecified, so sorting keeps failures in a stable order.
std::vector<std::filesystem::path> suiteFiles(char prefix) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(JSON_TEST_SUITE_DIR, ec)) {
    auto name = e.path().filename().string();
    if (name.size() > 2 && name[0] == prefix && name[1] == '_') out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Binary mode keeps line endings and odd bytes as they are on disk. EXPECT doesn't stop the test,
// so a file that can't be opened is recorded as a failure and read as empty text.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << p;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(JsonTestSuite, AcceptsEveryYesFileWithSimdjsonValues) {
  auto files = suiteFiles('y');
  ASSERT_FALSE(files.empty()) << "json-test-suite missing at " << JSON_TEST_SUITE_DIR;
  // A minimum count, so that a partly present suite fails instead of passing on a handful of
  // files.
  EXPECT_GE(files.size(), 90u);
  for (const auto& f : files) {
    std::string text = readAll(f);
    auto ours = Parse(text);
    ASSERT_TRUE(ours) << f.filename() << ": " << ours.error().Message();
    std::string diff = testing::CompareWithSimdjson(text, *ours);
    EXPECT_EQ(diff, "") << f.filename();
  }
}

TEST(JsonTestSuite, RejectsEveryNoFile) {
  auto files = suiteFiles('n');
  ASSERT_FALSE(files.empty()) << "json-test-suite missing at " << JSON_TEST_SUITE_DIR;
  EXPECT_GE(files.size(), 180u);
  for (const auto& f : files) {
    std::string text = readAll(f);
    auto ours = Parse(text);
    EXPECT_FALSE(ours) << f.filename() << " was accepted";
    if (!ours) {
      // The position is part of what a rejection must report, not just the reason.
      EXPECT_NE(ours.error().Message().find("at offset "), std::string::npos);
    }
  }
}

// Implementation-defined inputs: each either parses or fails with a message, and what
// parses writes back out as JSON that parses again to the same text.
TEST(JsonTestSuite, HandlesEveryImplementationDefinedFile) {
  auto files = suiteFiles('i');
  ASSERT_FALSE(files.empty()) << "json-test-suite missing at " << JSON_TEST_SUITE_DIR;
  for (const auto& f : files) {
    std::string text = readAll(f);
    auto ours = Parse(text);
    if (!ours) {
      EXPECT_FALSE(ours.error().Message().empty()) << f.filename();
      continue;
    }
    // The first output is compared with the second, not with the file, because writing changes
    // layout and escapes. One pass must reach a form that a further parse and write leaves
    // unchanged.
    std::string once = Write(*ours);
    auto again = Parse(once);
    ASSERT_TRUE(again) << f.filename() << ": " << again.error().Message();
    EXPECT_EQ(Write(*again), once) << f.filename();
  }
}

}  // namespace
}  // namespace torvane::json
