// Assertions in a form that the optional-access analysis of clang-tidy follows: after
// ASSERT_HAS_VALUE(o) the test has returned unless `o` holds a value (ASSERT_TRUE(o) does the
// same at run time, but hides its early return inside a helper object).
#pragma once

#include <gtest/gtest.h>

#define ASSERT_HAS_VALUE(o) \
  if ((o).has_value()) {    \
  } else                    \
    FAIL() << #o " has no value"
