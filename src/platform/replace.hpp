// Durable whole-file replacement through a fixed, locked temporary sibling: the way every file
// that must survive a crash whole is saved. (An executable that is checked before it goes
// live is staged instead: platform/staged_file.hpp.)
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/fs.hpp"

namespace torvane::platform {

// Attached to the error when every byte reached the temporary file but the final rename
// failed, so callers can tell "could not write" from "could not replace".
extern const ErrorKind kRenameFailed;  // "rename failed"

// How much of a replacement is on disk when it returns. The new content is flushed before the
// rename either way, so a crash always leaves the old or the new content whole.
enum class Durability {
  // The rename is flushed too: once the call returns, the new content stays.
  Full,
  // The rename may still be lost in a crash, bringing the old content back: for saves that only
  // record what may be dropped (an access count), sparing a flush of the directory.
  ContentOnly,
};

// Writes `data` to "<path>.tmp" (with `protection`), flushes it to disk, renames it over `path` and,
// for a full replacement, syncs the directory where the system allows: a crash leaves either the
// old or the new content whole. The temporary file is locked while it is written, so concurrent runs never mix their bytes
// (the last rename wins), and a stale one left by a crash is simply reused. On failure
// the temporary file is removed and `path` is untouched.
Status ReplaceFile(const std::string& path, std::string_view data, Protection protection,
                   Durability durability = Durability::Full);

// Makes the renames and removals done in `dir` durable.
Status SyncDirectory(const std::string& dir);

}  // namespace torvane::platform
