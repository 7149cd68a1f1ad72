// Writes to the program's standard streams that keep the first failure of each, so that a run
// whose output was lost (a full disk, /dev/full, a closed pipe) ends with its reason instead
// of a silent success.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::platform {

// Writes all of `text` to `stream` and flushes it, so the text comes before anything a child
// process started later writes to the same terminal or file. False when it failed.
bool WriteStream(std::FILE* stream, std::string_view text);
// As WriteStream, but the failure as an error naming what was written ("write prompt: ...").
Status WriteStreamOr(std::FILE* stream, std::string_view text, std::string_view what);
// Flushes `stream`; false when that failed.
bool FlushStream(std::FILE* stream);

struct StreamFailure {
  std::string reason;        // "No space left on device"
  bool closed_pipe = false;  // the reader went away (EPIPE): other tools end quietly then
};
// The first failure on `stream` in this run, if any.
std::optional<StreamFailure> StreamFailed(std::FILE* stream);

}  // namespace torvane::platform
