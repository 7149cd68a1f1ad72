// File-system helpers: home directory, whole-file reads and writes, protection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace torvane::platform {

extern const ErrorKind kHomeUnknown;  // "home directory unknown"
extern const ErrorKind kExist;        // "file already exists"
extern const ErrorKind kNotExist;     // "file does not exist"
extern const ErrorKind kTooLarge;     // "file too large"
extern const ErrorKind kNotRegular;   // "not a regular file"

// The most ReadFile reads: everything the program reads whole is far smaller.
inline constexpr size_t kMaxReadSize = size_t{256} << 20;

// Who may use a file or directory, as an intent: POSIX turns it into a mode (Shared: 0644 for
// files, 0755 for directories; Private: 0600 and 0700; Executable: 0755), Windows into the
// inherited ACL (Shared, Executable) or an owner-only protected DACL (Private).
enum class Protection { Shared, Private, Executable };

// $HOME on POSIX, %USERPROFILE% on Windows; unset or empty is kHomeUnknown.
Result<std::string> HomeDir();

// Environment lookup; nullopt when unset.
std::optional<std::string> Getenv(const char* name);
// Value or "" when unset.
std::string GetenvOr(const char* name, std::string_view fallback = {});

// Joins path parts with "/" (no normalisation); on Windows with "\", each "/" of the parts
// turned into "\" as well.
std::string JoinPath(std::string_view a, std::string_view b);
std::string DirName(std::string_view path);
std::string BaseName(std::string_view path);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

struct DirEntry {
  std::string name;
  bool is_directory = false;  // the entry itself: a link to a directory is not one
};
// The entries of `dir` but "." and "..", in the order the file system lists them.
Result<std::vector<DirEntry>> ReadDir(const std::string& dir);

// Reads a whole regular file of at most kMaxReadSize bytes (kTooLarge beyond). A missing file
// is an error that Is(kNotExist); the message reads like "open <path>: No such file or
// directory". Anything but a regular file is refused as OpenReadOnly refuses it.
Result<std::string> ReadFile(const std::string& path);
// The same for a file of at most `limit` bytes: reading stops with kTooLarge as soon as there
// is more, so a device or pipe that never ends costs no more than the limit.
Result<std::string> ReadFileAtMost(const std::string& path, size_t limit);

// Creates `path` and missing parents with `protection` (existing directories are left alone).
Status MkdirAll(const std::string& path, Protection protection = Protection::Shared);

// Writes in place: create with `protection` or truncate an existing file. Readers may see a partial
// file: use ReplaceFile (platform/replace.hpp) for anything that must survive a crash whole.
Status WriteFile(const std::string& path, std::string_view data,
                 Protection protection = Protection::Shared);

// Gives `path` (a file or directory) `protection`.
Status Protect(const std::string& path, Protection protection);
// Whether only the owner may use `path` (following links): POSIX, no permission bit for group
// or others; Windows, a protected DACL that grants only the owner.
Result<bool> IsOwnerOnly(const std::string& path);
Status RemoveFile(const std::string& path);
// Removes the empty directory `path`.
Status RemoveDir(const std::string& path);
// Creates the one directory `path`; fails when it exists already (kExist).
Status MakeDir(const std::string& path, Protection protection);
// Renames within one file system; the target must not exist (kExist otherwise).
Status MovePath(const std::string& from, const std::string& to);

// An errno value's text formatted as "<op> <path>: <strerror>".
Error SysError(std::string_view op, std::string_view path, int err);

}  // namespace torvane::platform
