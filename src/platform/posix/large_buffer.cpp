#include "platform/large_buffer.hpp"

#include <fmt/core.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/fs.hpp"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace torvane::platform {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a heap block is cheaper than a mapping of its own. A first touch of a 4 KiB page
// costs about as much as clearing a whole huge page once some forty pages are touched.
constexpr size_t kMapThreshold = size_t{256} << 10;
// Faulting in steps keeps a cancelled prefault short.
constexpr size_t kPrefaultStep = size_t{8} << 20;

}  // namespace

Result<LargeBuffer> LargeBuffer::Allocate(size_t size) {
  LargeBuffer buf;
  buf.size_ = size;
  if (size < kMapThreshold) {
    buf.data_ = static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1));
    if (buf.data_ == nullptr) return Fail("out of memory");
    return buf;
  }
  // Over-map by one huge page so that the start can be aligned, then trim both ends.
  size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
  size_t span = rounded + kHugePage;
  void* map = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return Fail(SysError("mmap", fmt::format("{} bytes", size), errno));
  auto start = reinterpret_cast<uintptr_t>(map);
  size_t head = ((start + kHugePage - 1) & ~(kHugePage - 1)) - start;
  char* aligned = static_cast<char*>(map) + head;
  if (head > 0) ::munmap(map, head);
  size_t tail = span - head - rounded;
  if (tail > 0) ::munmap(aligned + rounded, tail);
  // Must come before the first touch: a page already faulted in stays small.
  ::madvise(aligned, rounded, MADV_HUGEPAGE);
  buf.map_ = aligned;
  buf.map_size_ = rounded;
  buf.data_ = aligned;
  return buf;
}

void LargeBuffer::release() {
  if (prefault_.joinable()) {
    stop_->store(true, std::memory_order_relaxed);
    prefault_.join();
  }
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

void AdviseHugePages(void* data, size_t size) {
  if (size < kMapThreshold) return;
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void LargeBuffer::PrefaultInBackground() {
  if (prefault_.joinable() || map_ == nullptr) return;
  stop_ = std::make_unique<std::atomic<bool>>(false);
  char* base = data_;
  size_t total = size_;
  std::atomic<bool>* stop = stop_.get();
  prefault_ = std::thread([base, total, stop] {
    for (size_t off = 0; off < total && !stop->load(std::memory_order_relaxed);
         off += kPrefaultStep) {
      size_t len = total - off < kPrefaultStep ? total - off : kPrefaultStep;
      if (::madvise(base + off, len, MADV_POPULATE_WRITE) != 0) return;  // old kernel
    }
  });
}

}  // namespace torvane::platform
