/*
 * Pins the exact text, padding included, that joining blocks above or beside each other gives.
 */
#include "ui/join.hpp"

#include <gtest/gtest.h>

namespace torvane::ui {
namespace {

TEST(Join, VerticalCentreGivesLeftTheLargerHalf) {
  // "abc" is three cells short of six, so two spaces go left and one goes right.
  EXPECT_EQ(JoinVertical(Position::Center, {"abcdef", "", "abc"}),
            "abcdef\n"
            "      \n"
            "  abc ");
  EXPECT_EQ(JoinVertical(Position::Left, {"ab\na", "abc"}), "ab \na  \nabc");
  EXPECT_EQ(JoinVertical(Position::Right, {"ab", "abc"}), " ab\nabc");
}

TEST(Join, HorizontalPadsShorterBlocks) { EXPECT_EQ(JoinHorizontal({"a\nbb", "X"}), "a X\nbb"); }

}  // namespace
}  // namespace torvane::ui
