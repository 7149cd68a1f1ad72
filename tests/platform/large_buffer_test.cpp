#include "platform/large_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace torvane::platform {
namespace {

bool allZero(const LargeBuffer& b) {
  return std::all_of(b.data(), b.data() + b.size(), [](char c) { return c == 0; });
}

// Sizes on both sides of the point where the heap gives way to a mapping of its own, and
// around a huge page.
TEST(LargeBuffer, GivesZeroedWritableMemoryOfEverySize) {
  const size_t sizes[] = {0,      1, 4096, (256 << 10) - 1, 256 << 10, (2 << 20) - 1, (2 << 20) + 1,
                          9 << 20};
  for (size_t size : sizes) {
    auto b = LargeBuffer::Allocate(size);
    ASSERT_TRUE(b) << size;
    ASSERT_EQ(b->size(), size);
    ASSERT_NE(b->data(), nullptr) << size;
    EXPECT_TRUE(allZero(*b)) << size;
    std::fill(b->data(), b->data() + size, '\x5a');
    if (size > 0) {
      EXPECT_EQ(b->data()[size - 1], '\x5a') << size;
    }
  }
}

TEST(LargeBuffer, MapsLargeBuffersOnHugePageBoundaries) {
  for (size_t size : {size_t{256} << 10, size_t{3} << 20, size_t{64} << 20}) {
    auto b = LargeBuffer::Allocate(size);
    ASSERT_TRUE(b) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % (uintptr_t{2} << 20), 0u) << size;
  }
}

TEST(LargeBuffer, PrefaultKeepsContentsAndStopsWithTheBuffer) {
  for (size_t size : {size_t{100}, size_t{40} << 20}) {
    auto b = LargeBuffer::Allocate(size);
    ASSERT_TRUE(b);
    b->data()[0] = 'x';
    b->PrefaultInBackground();
    b->PrefaultInBackground();  // a second call while the first runs does nothing
    b->data()[size - 1] = 'y';
    // Moving hands the running prefault over with the memory.
    LargeBuffer moved = std::move(*b);
    EXPECT_EQ(b->data(), nullptr);
    EXPECT_EQ(b->size(), 0u);
    EXPECT_EQ(moved.data()[0], 'x');
    EXPECT_EQ(moved.data()[size - 1], 'y');
    EXPECT_TRUE(
        std::all_of(moved.data() + 1, moved.data() + size - 1, [](char c) { return c == 0; }));
  }  // destroying a buffer whose prefault may still run must stop and join it
}

TEST(LargeBuffer, MoveAssignmentTakesOverTheOtherBuffer) {
  auto a = LargeBuffer::Allocate(8 << 20);
  auto b = LargeBuffer::Allocate(16);
  ASSERT_TRUE(a && b);
  char* small = b->data();
  *a = std::move(*b);
  EXPECT_EQ(a->data(), small);
  EXPECT_EQ(a->size(), 16u);
  LargeBuffer empty;
  EXPECT_EQ(empty.data(), nullptr);
  empty = std::move(*a);
  EXPECT_EQ(empty.size(), 16u);
}

}  // namespace
}  // namespace torvane::platform
