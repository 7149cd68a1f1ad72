/*
 * Maps a whole file read-only and owns the view, so just one object at a time may unmap it. Open
 * passes its descriptor to FromFile, which sets data_ and size_ together; moves hand both on and
 * release() clears both.
 */
#include "platform/mapped_file.hpp"

#include <fmt/core.h>

#include "core/error_format.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

// Windows refuses to shorten a file while a view of it exists (ERROR_USER_MAPPED_FILE), so a
// mapping is never damaged and slot_ stays unused.

MappedFile::~MappedFile() { release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(other.data_), size_(other.size_), slot_(-1), path_(std::move(other.path_)) {
  // Cleared, or both destructors would unmap the same view.
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Self-assignment would otherwise unmap the view it should keep.
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    path_ = std::move(other.path_);
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void MappedFile::release() {
  if (data_ != nullptr && size_ > 0) ::UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

Result<MappedFile> MappedFile::Open(const std::string& path) {
  auto fd = OpenReadOnly(path);
  if (!fd) return Fail(fd.error());
  // The descriptor closes on return; the view stays valid without it.
  return FromFile(*fd, path);
}

Result<MappedFile> MappedFile::FromFile(const UniqueFd& file, const std::string& path) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(win::H(file), &size)) return Fail(win::LastError("stat", path));
  MappedFile m;
  m.path_ = path;
  // CreateFileMappingW refuses an empty file, so one becomes a null data_ with size 0, still a
  // success.
  if (size.QuadPart == 0) return m;
  HANDLE mapping = ::CreateFileMappingW(win::H(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return Fail(win::LastError("read", path));
  // A length of 0 maps through to the end of the file.
  void* p = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ::CloseHandle(mapping);  // the view keeps the mapping alive
  if (p == nullptr) return Fail(win::LastError("read", path));
  m.data_ = static_cast<const char*>(p);
  m.size_ = static_cast<size_t>(size.QuadPart);
  return m;
}

bool MappedFile::Damaged() const { return false; }

Error MappedFile::DamagedError() const {
  return Error(fmt::format("read {}: file changed while being read", path_));
}

}  // namespace torvane::platform
