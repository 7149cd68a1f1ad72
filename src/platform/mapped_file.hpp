// Read-only memory mappings of whole files, safe against the file shrinking underneath.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

// A whole file mapped read-only. Mapping instead of reading avoids copying (and first-touching)
// tens of megabytes. If another process truncates the file while it is mapped, the pages past
// the new end read as zeros instead of ending the program (SIGBUS on POSIX), and Damaged() turns
// true: callers that parse or hash the bytes check it before trusting their result.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps `path`. A directory fails like a read would ("read <path>: Is a directory").
  static Result<MappedFile> Open(const std::string& path);
  // Maps an already open file; the handle stays owned by the caller.
  static Result<MappedFile> FromFile(const UniqueFd& file, const std::string& path);

  std::string_view bytes() const { return {data_, size_}; }
  size_t size() const { return size_; }
  // True when the file shrank while mapped; the missing bytes read as zeros.
  bool Damaged() const;
  // Error for a damaged mapping: "read <path>: file changed while being read".
  Error DamagedError() const;

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  int slot_ = -1;
  std::string path_;
  void release();
};

}  // namespace torvane::platform
