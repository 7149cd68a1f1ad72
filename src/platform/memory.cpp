#include "platform/memory.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/errno_text.hpp"

namespace torvane::platform {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
// Below this a heap block is cheaper than a mapping of its own. A first touch of a 4 KiB page
// costs about as much as clearing a whole huge page once some forty pages are touched.
constexpr size_t kMapThreshold = size_t{256} << 10;
}  // namespace

HugeBuffer::~HugeBuffer() { release(); }

HugeBuffer::HugeBuffer(HugeBuffer&& other) noexcept { *this = std::move(other); }

HugeBuffer& HugeBuffer::operator=(HugeBuffer&& other) noexcept {
  if (this != &other) {
    release();
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(map_, other.map_);
    std::swap(map_size_, other.map_size_);
  }
  return *this;
}

void HugeBuffer::release() {
  if (map_ != nullptr) {
    ::munmap(map_, map_size_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  map_ = nullptr;
  map_size_ = 0;
}

Result<HugeBuffer> HugeBuffer::Allocate(size_t size) {
  HugeBuffer b;
  b.size_ = size;
  if (size < kMapThreshold) {
    b.data_ = static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1));
    if (b.data_ == nullptr) return Fail("out of memory");
    return b;
  }
  // Over-map by one huge page so that the start can be aligned, then trim both ends.
  size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
  size_t span = rounded + kHugePage;
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Failf("allocate {} bytes: {}", size, ErrnoText(errno));
  auto start = reinterpret_cast<uintptr_t>(p);
  size_t head = ((start + kHugePage - 1) & ~(kHugePage - 1)) - start;
  char* aligned = static_cast<char*>(p) + head;
  if (head > 0) ::munmap(p, head);
  size_t tail = span - head - rounded;
  if (tail > 0) ::munmap(aligned + rounded, tail);
  ::madvise(aligned, rounded, MADV_HUGEPAGE);
  b.map_ = aligned;
  b.map_size_ = rounded;
  b.data_ = static_cast<char*>(b.map_);
  return b;
}

}  // namespace torvane::platform
