// What every system's large buffer shares: ownership moves with the mapping and its prefault
// thread; each system's file allocates and releases.
#include "platform/large_buffer.hpp"

#include <utility>

namespace torvane::platform {

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept { *this = std::move(other); }

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    map_ = std::exchange(other.map_, nullptr);
    map_size_ = std::exchange(other.map_size_, 0);
    stop_ = std::move(other.stop_);
    prefault_ = std::move(other.prefault_);
  }
  return *this;
}

LargeBuffer::~LargeBuffer() { release(); }

}  // namespace torvane::platform
