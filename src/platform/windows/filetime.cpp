/*
 * Reads a file's times, size and identity through one handle, so all the fields describe the same
 * file; ModTime is Stamp cut down to the write time.
 */
#include "platform/filetime.hpp"

#include "platform/windows/win.hpp"

namespace torvane::platform {

namespace {

// 100-ns ticks since 1601 to the system clock.
FileTime fromTicks(int64_t ticks) {
  constexpr int64_t kEpochDelta = 116444736000000000LL;  // 1601 to 1970 in ticks
  // A value of 116444736010000000 leaves 10000000 ticks, times 100 is 1000000000 ns: one second
  // into 1970.
  auto since_epoch = std::chrono::nanoseconds((ticks - kEpochDelta) * 100);
  return FileTime(std::chrono::duration_cast<FileTime::duration>(since_epoch));
}

}  // namespace

Result<FileStamp> Stamp(const std::string& path) {
  // Attributes only, and every sharing mode: a stamp never gets in a writer's way.
  HANDLE h = ::CreateFileW(win::WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(win::LastError("stat", path));
  UniqueFd fd = win::Own(h);
  BY_HANDLE_FILE_INFORMATION info{};
  // Needed for ChangeTime, which the other structure lacks and which also moves when only metadata
  // changes.
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(h, &info) ||
      !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    return Fail(win::LastError("stat", path));
  }
  FileStamp s;
  s.mtime = fromTicks(basic.LastWriteTime.QuadPart);
  s.ctime = fromTicks(basic.ChangeTime.QuadPart);
  // Widened before the shift, since moving a 32-bit value by 32 is undefined. The index is unique
  // only within one volume, so it is compared together with device.
  s.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.size =
      static_cast<long long>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  s.device = info.dwVolumeSerialNumber;
  return s;
}

Result<FileTime> ModTime(const std::string& path) {
  auto stamp = Stamp(path);
  if (!stamp) return Fail(stamp.error());
  return stamp->mtime;
}

}  // namespace torvane::platform
