// File-system helpers: home directory, whole-file reads and writes, atomic replace, modes.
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

// $HOME; unset or empty is kHomeUnknown.
Result<std::string> HomeDir();

// Environment lookup; nullopt when unset.
std::optional<std::string> Getenv(const char* name);
// Value or "" when unset.
std::string GetenvOr(const char* name, std::string_view fallback = {});

// Joins path parts with "/" (no normalisation).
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

// Reads a whole file. A missing file is an error that Is(kNotExist).
// The message reads like "open <path>: No such file or directory".
Result<std::string> ReadFile(const std::string& path);
// The same for a file of at most `limit` bytes: reading stops with kTooLarge as soon as there
// is more, so a device or pipe that never ends costs no more than the limit.
Result<std::string> ReadFileAtMost(const std::string& path, size_t limit);

// Creates `path` and missing parents with `mode` (existing directories are left alone).
Status MkdirAll(const std::string& path, unsigned mode = 0755);

// Writes in place: create with `mode` or truncate an existing file. Readers may see a partial
// file: use ReplaceFile (platform/replace.hpp) for anything that must survive a crash whole.
Status WriteFile(const std::string& path, std::string_view data, unsigned mode = 0644);

Status Chmod(const std::string& path, unsigned mode);
// The permission bits of `path` (following links).
Result<unsigned> FileMode(const std::string& path);
Status RemoveFile(const std::string& path);
// Creates the one directory `path`; fails when it exists already (kExist).
Status MakeDir(const std::string& path, unsigned mode);
// Renames within one file system; the target must not exist (kExist otherwise).
Status MovePath(const std::string& from, const std::string& to);

// errno text formatted as "<op> <path>: <strerror>".
Error SysError(std::string_view op, std::string_view path, int err);

}  // namespace torvane::platform
