// Large anonymous memory for hot loops: mapped 2 MiB-aligned with transparent huge pages
// requested before the first touch, and optionally faulted in by a background thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

#include "core/error.hpp"

namespace torvane::platform {

class LargeBuffer {
 public:
  // Maps `size` bytes of zeroed memory.
  static Result<LargeBuffer> Map(size_t size);

  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();

  void* data() const { return data_; }
  size_t size() const { return size_; }

  // Faults the pages in, front to back, on another thread, so that a loop filling the
  // buffer from the front rarely waits for the kernel to clear a page. Best effort.
  void PrefaultInBackground();

 private:
  LargeBuffer() = default;
  void release();

  void* map_ = nullptr;
  size_t map_size_ = 0;
  void* data_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<std::atomic<bool>> stop_;
  std::thread prefault_;
};

}  // namespace torvane::platform
