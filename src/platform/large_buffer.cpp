#include "platform/large_buffer.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/fs.hpp"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace torvane::platform {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Faulting in steps keeps a cancelled prefault short.
constexpr size_t kPrefaultStep = size_t{8} << 20;

}  // namespace

Result<LargeBuffer> LargeBuffer::Map(size_t size) {
  LargeBuffer buf;
  size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  size_t map_size = rounded + kHugePage;
  void* map = ::mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return Fail(SysError("mmap", fmt::format("{} bytes", size), errno));
  auto addr = reinterpret_cast<uintptr_t>(map);
  auto aligned = (addr + kHugePage - 1) & ~(kHugePage - 1);
  buf.map_ = map;
  buf.map_size_ = map_size;
  buf.data_ = static_cast<char*>(map) + (aligned - addr);
  buf.size_ = size;
  // Must come before the first touch: a page already faulted in stays small.
  ::madvise(buf.data_, rounded, MADV_HUGEPAGE);
  return buf;
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept { *this = std::move(other); }

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    release();
    map_ = std::exchange(other.map_, nullptr);
    map_size_ = std::exchange(other.map_size_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    stop_ = std::move(other.stop_);
    prefault_ = std::move(other.prefault_);
  }
  return *this;
}

LargeBuffer::~LargeBuffer() { release(); }

void LargeBuffer::release() {
  if (prefault_.joinable()) {
    stop_->store(true, std::memory_order_relaxed);
    prefault_.join();
  }
  if (map_ != nullptr) ::munmap(map_, map_size_);
  map_ = nullptr;
  data_ = nullptr;
}

void LargeBuffer::PrefaultInBackground() {
  if (prefault_.joinable() || data_ == nullptr) return;
  stop_ = std::make_unique<std::atomic<bool>>(false);
  auto* base = static_cast<char*>(data_);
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
