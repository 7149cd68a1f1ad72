// Large zero-initialised memory for hot loops, backed by transparent huge pages.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

#include "core/error.hpp"

namespace torvane::platform {

// A writable buffer of fixed size. Large buffers are mapped 2 MiB-aligned and marked for huge
// pages before their first touch: with 4 KiB pages, first touches dominate the cost of filling
// tens of megabytes. Small buffers come from the heap.
class LargeBuffer {
 public:
  LargeBuffer() = default;  // empty
  // `size` bytes of zeroed memory.
  static Result<LargeBuffer> Allocate(size_t size);

  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

  // Faults the pages of a mapped buffer in, front to back, on another thread, so that a loop
  // filling the buffer from the front rarely waits for the kernel to clear a page. Best effort.
  void PrefaultInBackground();

 private:
  void release();

  char* data_ = nullptr;
  size_t size_ = 0;
  void* map_ = nullptr;  // mapping start when mapped, else nullptr (heap)
  size_t map_size_ = 0;
  std::unique_ptr<std::atomic<bool>> stop_;
  std::thread prefault_;
};

// Marks the memory of [data, data + size) for transparent huge pages, as LargeBuffer does for its
// own: for a large heap block about to be filled. Only the whole pages inside are marked, and only
// pages not yet touched become huge. Best effort.
void AdviseHugePages(void* data, size_t size);

}  // namespace torvane::platform
