#include "platform/large_buffer.hpp"

#include <fmt/core.h>

#include <cstdlib>
#include <utility>

#include "core/error_format.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

namespace {

// Below this, the heap; above, committed pages of their own (large pages need a privilege
// ordinary users lack, so the system's default pages serve).
constexpr size_t kMapThreshold = size_t{256} << 10;

}  // namespace

Result<LargeBuffer> LargeBuffer::Allocate(size_t size) {
  LargeBuffer buf;
  buf.size_ = size;
  if (size < kMapThreshold) {
    buf.data_ = static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1));
    if (buf.data_ == nullptr) return Fail("out of memory");
    return buf;
  }
  void* map = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (map == nullptr) return Fail(win::LastError("allocate", fmt::format("{} bytes", size)));
  buf.map_ = map;
  buf.map_size_ = size;
  buf.data_ = static_cast<char*>(map);
  return buf;
}

void LargeBuffer::release() {
  if (map_ != nullptr) {
    ::VirtualFree(map_, 0, MEM_RELEASE);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  map_ = nullptr;
  map_size_ = 0;
}

void AdviseHugePages(void* /*data*/, size_t /*size*/) {}

// Windows zeroes pages ahead of demand on its own; nothing to gain from a helper thread.
void LargeBuffer::PrefaultInBackground() {}

}  // namespace torvane::platform
