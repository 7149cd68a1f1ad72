// Large zero-initialised buffers backed by transparent huge pages.
#pragma once

#include <cstddef>

#include "core/error.hpp"

namespace torvane::platform {

// A writable buffer of fixed size. Large buffers are mapped 2 MiB-aligned and marked for huge
// pages before their first touch: with 4 KiB pages, first touches dominate the cost of filling
// tens of megabytes. Small buffers come from the heap.
class HugeBuffer {
 public:
  HugeBuffer() = default;
  ~HugeBuffer();
  HugeBuffer(HugeBuffer&& other) noexcept;
  HugeBuffer& operator=(HugeBuffer&& other) noexcept;
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;

  static Result<HugeBuffer> Allocate(size_t size);

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  void* map_ = nullptr;  // mapping start when mapped, else nullptr (heap)
  size_t map_size_ = 0;
  void release();
};

}  // namespace torvane::platform
