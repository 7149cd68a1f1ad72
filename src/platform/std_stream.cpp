#include "platform/std_stream.hpp"

#include <cerrno>
#include <map>

#include "core/error_format.hpp"
#include "platform/errno_text.hpp"

namespace torvane::platform {

namespace {

// errno of the first failure of each stream written to.
std::map<std::FILE*, int>& failures() {
  static std::map<std::FILE*, int> first;
  return first;
}

void note(std::FILE* stream, int err) {
  // A stream that failed without a reason (an error flag set by a write elsewhere) still
  // failed.
  failures().try_emplace(stream, err != 0 ? err : EIO);
}

}  // namespace

bool WriteStream(std::FILE* stream, std::string_view text) {
  // Once a stream failed, what follows would be lost as well, and its errno would hide the
  // first reason.
  if (failures().contains(stream)) return false;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
      std::fflush(stream) != 0) {
    note(stream, errno);
    return false;
  }
  return true;
}

Status WriteStreamOr(std::FILE* stream, std::string_view text, std::string_view what) {
  if (WriteStream(stream, text)) return Ok();
  return Failf("failed to write {}: {}", what, StreamFailed(stream)->reason);
}

bool FlushStream(std::FILE* stream) {
  if (failures().contains(stream)) return false;
  errno = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) {
    note(stream, errno);
    return false;
  }
  return true;
}

std::optional<StreamFailure> StreamFailed(std::FILE* stream) {
  auto it = failures().find(stream);
  if (it == failures().end()) return std::nullopt;
  return StreamFailure{ErrnoText(it->second), it->second == EPIPE};
}

}  // namespace torvane::platform
