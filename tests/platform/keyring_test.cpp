#include "platform/keyring.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/keyring.hpp"

namespace torvane::platform {
namespace {

using torvane::testing::SessionKeyState;

// A save replaces the kept key only while there is one: a `secret lock` (or the timeout) that
// came first is never undone. The replacement keeps the key's permissions and gets the time
// it is given.
TEST(SessionKeyring, UpdateReplacesOnlyAKeptKey) {
  torvane::testing::JoinNewSessionKeyring();
  const std::string desc = "torvane-test:update";

  auto none = UpdateSessionKey(desc, "early", 600);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_FALSE(*none);
  EXPECT_EQ(ReadSessionKey(desc).value(), std::nullopt);

  ASSERT_TRUE(AddSessionKey(desc, "first", 600));
  EXPECT_TRUE(std::regex_match(SessionKeyState(desc), std::regex("3f000000 (10|9)m")))
      << SessionKeyState(desc);
  auto updated = UpdateSessionKey(desc, "second", 3000);
  ASSERT_TRUE(updated) << updated.error().Message();
  EXPECT_TRUE(*updated);
  EXPECT_EQ(ReadSessionKey(desc).value(), "second");
  EXPECT_TRUE(std::regex_match(SessionKeyState(desc), std::regex("3f000000 (50|49)m")))
      << SessionKeyState(desc);

  EXPECT_EQ(RemoveSessionKey(desc).value(), true);
  auto after_lock = UpdateSessionKey(desc, "third", 600);
  ASSERT_TRUE(after_lock) << after_lock.error().Message();
  EXPECT_FALSE(*after_lock);
  EXPECT_EQ(ReadSessionKey(desc).value(), std::nullopt);
}

}  // namespace
}  // namespace torvane::platform
