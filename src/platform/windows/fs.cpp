/*
 * Works on files, folders, environment variables and path strings through the Win32 wide-character
 * calls. Joining and splitting paths is pure text work; the other path functions convert with
 * win::WidePath on the way to the system. Writing, removing and moving run inside win::Retrying,
 * whose callback returns the Win32 error or 0. Functions that create something build a
 * win::Security first and stop if that failed, before anything exists on disk.
 */
#include "platform/fs.hpp"

#include <aclapi.h>
#include <fmt/core.h>
#include <sddl.h>

#include <cstdlib>
#include <limits>

#include "core/error_format.hpp"
#include "platform/errno_text.hpp"
#include "platform/unique_fd.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

// Kinds a caller can test for: HomeDir fails with the first directly, while SysError and
// ReadFileAtMost attach kNotExist and kTooLarge as causes under a message naming the path.
const ErrorKind kHomeUnknown{"home directory unknown"};
const ErrorKind kNotExist{"file does not exist"};
const ErrorKind kExist{"file already exists"};
const ErrorKind kTooLarge{"file too large"};

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Where the root of `path` ends: "C:\", "\\server\share\", "\" or nothing.
size_t rootLength(std::string_view path) {
  // C:\a gives 3; C:a, which is relative to the drive's current folder, gives 2.
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    size_t server = path.find_first_of("/\\", 2);
    if (server == std::string_view::npos) return path.size();
    // In \\srv\data\x the separators after the two names are at 5 and 10, so the root is the first
    // 11 characters. Without a separator after the share, the whole path is root.
    size_t share = path.find_first_of("/\\", server + 1);
    return share == std::string_view::npos ? path.size() : share + 1;
  }
  return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

DWORD attributesOf(const std::string& path) {
  return ::GetFileAttributesW(win::WidePath(path).c_str());
}

}  // namespace

Result<std::string> HomeDir() {
  auto home = Getenv("USERPROFILE");
  // An empty value counts as unset, or paths joined to it would turn relative.
  if (!home || home->empty()) return Fail(kHomeUnknown);
  return *home;
}

std::optional<std::string> Getenv(const char* name) {
  std::wstring wname = win::Widen(name);
  // Without a buffer the call returns the size including the terminating null, the second call the
  // length without it: for abc first 4, then 3, and resize cuts the null off.
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return win::Narrow(value);
}

std::string GetenvOr(const char* name, std::string_view fallback) {
  auto v = Getenv(name);
  return v ? *v : std::string(fallback);
}

// Joined with "\\", and the parts' "/" turned into "\\" too: paths the program builds, and so
// the paths in its messages, use the system's separator.
std::string JoinPath(std::string_view a, std::string_view b) {
  std::string out;
  if (a.empty() || b.empty()) {
    out = a.empty() ? std::string(b) : std::string(a);
  } else {
    out = std::string(a);
    // C: and x join to C:x, because a separator would turn a path relative to the drive's current
    // folder into one from its root.
    if (!isSeparator(out.back()) && !(out.size() == 2 && out[1] == ':')) out += '\\';
    out += b;
  }
  for (auto& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string DirName(std::string_view path) {
  size_t root = rootLength(path);
  auto pos = path.find_last_of("/\\");
  if (pos == std::string_view::npos || pos < root) {
    return root > 0 ? std::string(path.substr(0, root)) : ".";
  }
  if (pos + 1 <= root) return std::string(path.substr(0, root));
  return std::string(path.substr(0, pos));
}

// A drive prefix is not part of the name, so C:x gives x; a path ending in a separator gives an
// empty string.
std::string BaseName(std::string_view path) {
  auto pos = path.find_last_of("/\\");
  if (pos == std::string_view::npos) {
    size_t root = rootLength(path);
    return std::string(path.substr(root));
  }
  return std::string(path.substr(pos + 1));
}

bool PathExists(const std::string& path) { return attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::string& path) {
  DWORD a = attributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<std::vector<DirEntry>> ReadDir(const std::string& dir) {
  std::wstring pattern = win::WidePath(JoinPath(dir, "*"));
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    // Saved first, since IsDirectory makes a system call that can replace the last error. An empty
    // drive root has no dot entries, so finding nothing there is an empty list, not a failure.
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND && IsDirectory(dir)) return std::vector<DirEntry>{};
    return Fail(
        win::WinError("open", dir, err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err));
  }
  std::vector<DirEntry> entries;
  do {
    std::wstring_view name = data.cFileName;
    // In a do-while, continue goes to the condition, so the next entry is still fetched.
    if (name == L"." || name == L"..") continue;
    // A junction or link to a folder is not a folder of its own.
    bool dir_entry = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                     (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    entries.push_back(DirEntry{win::Narrow(name), dir_entry});
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return entries;
}

Error SysError(std::string_view op, std::string_view path, int err) {
  std::string msg = fmt::format("{} {}: {}", op, path, ErrnoText(err));
  // The cause lets a caller recognise a missing file without comparing message text.
  if (err == ENOENT) return Error::WithCause(std::move(msg), Error(kNotExist));
  return Error(std::move(msg));
}

Result<std::string> ReadFile(const std::string& path) {
  return ReadFileAtMost(path, std::numeric_limits<size_t>::max());
}

// The limit is inclusive: with 10, a file of 10 bytes is returned and one of 11 fails with
// kTooLarge. The result is never a cut-off part.
Result<std::string> ReadFileAtMost(const std::string& path, size_t limit) {
  auto fd = OpenReadOnly(path);
  if (!fd) return Fail(fd.error());
  std::string out;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(win::H(*fd), &size) && size.QuadPart > 0) {
    if (static_cast<uint64_t>(size.QuadPart) > limit) {
      return Fail(Error::WithCause(fmt::format("read {}: file too large", path), Error(kTooLarge)));
    }
    out.reserve(static_cast<size_t>(size.QuadPart));
  }
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(win::H(*fd), buf, sizeof buf, &n, nullptr)) {
      return Fail(win::LastError("read", path));
    }
    if (n == 0) break;
    // Checked again on the bytes actually read, because the file may grow after its size was taken
    // or the size query may have failed.
    if (out.size() + n > limit) {
      return Fail(Error::WithCause(fmt::format("read {}: file too large", path), Error(kTooLarge)));
    }
    out.append(buf, n);
  }
  return out;
}

Status MkdirAll(const std::string& path, Protection protection) {
  if (path.empty() || IsDirectory(path)) return Ok();
  std::string parent = DirName(path);
  if (parent != path && parent != ".") {
    if (auto st = MkdirAll(parent, protection); !st) return st;
  }
  win::Security security(protection, true);
  if (security.failed()) return Failf("mkdir {}: cannot build an owner-only access list", path);
  if (!::CreateDirectoryW(win::WidePath(path).c_str(), security.attributes())) {
    DWORD err = ::GetLastError();
    // Another process may have created the folder since the check above, which is fine; the
    // IsDirectory test below rejects a plain file of that name.
    if (err != ERROR_ALREADY_EXISTS) return Fail(win::WinError("mkdir", path, err));
  }
  if (!IsDirectory(path)) return Failf("mkdir {}: not a directory", path);
  return Ok();
}

Status WriteFile(const std::string& path, std::string_view data, Protection protection) {
  win::Security security(protection, false);
  if (security.failed()) return Failf("open {}: cannot build an owner-only access list", path);
  std::wstring w = win::WidePath(path);
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = win::Retrying([&] {
    // Sharing mode 0 keeps others from opening the file while it is being written.
    h = ::CreateFileW(w.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  });
  if (h == INVALID_HANDLE_VALUE) return Fail(win::WinError("open", path, err));
  UniqueFd fd = win::Own(h);
  auto st = WriteAll(fd, data, path);
  // A failed close fails the write too, but an earlier write error is the one reported.
  if (auto closed = fd.Close(path); !closed && st) return closed;
  return st;
}

Status Protect(const std::string& path, Protection protection) {
  std::wstring w = win::WidePath(path);
  DWORD err;
  if (protection == Protection::Private) {
    win::Security security(protection, IsDirectory(path));
    if (security.failed()) return Failf("protect {}: cannot build an owner-only access list", path);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(security.attributes()->lpSecurityDescriptor, &present, &dacl,
                                &defaulted);
    // The PROTECTED flag shuts out entries inherited from the parent folder, which would otherwise
    // apply beside the owner's.
    err = ::SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr);
  } else {
    // An empty, unprotected list: what the parent folder passes on applies again.
    ACL empty;
    ::InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    // The UNPROTECTED flag matters: an empty list that inherits nothing would refuse everyone.
    err = ::SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &empty, nullptr);
  }
  if (err != ERROR_SUCCESS) return Fail(win::WinError("protect", path, err));
  return Ok();
}

// Needs a list cut off from the parent folder whose plain allow entries all name the user from
// win::UserSid; one for Administrators makes it false. A null list grants everyone access, so it
// gives false, while an empty protected one gives true.
Result<bool> IsOwnerOnly(const std::string& path) {
  std::wstring w = win::WidePath(path);
  // Points into the block that sd owns, so it is valid only until sd is freed.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD err = ::GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &dacl, nullptr, &sd);
  if (err != ERROR_SUCCESS) return Fail(win::WinError("stat", path, err));
  bool owner_only = false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  std::wstring me = win::UserSid();
  if (dacl != nullptr && ::GetSecurityDescriptorControl(sd, &control, &revision) &&
      (control & SE_DACL_PROTECTED) != 0) {
    owner_only = true;
    for (DWORD i = 0; i < dacl->AceCount && owner_only; ++i) {
      ACE_HEADER* ace = nullptr;
      if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
        owner_only = false;
        break;
      }
      if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denials take nothing away
      auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
      wchar_t* text = nullptr;
      if (!::ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text)) {
        owner_only = false;
        break;
      }
      owner_only = me == text;
      ::LocalFree(text);
    }
  }
  ::LocalFree(sd);
  return owner_only;
}

Status RemoveFile(const std::string& path) {
  std::wstring w = win::WidePath(path);
  // Only a sharing violation passes: a running program is refused as "access denied" for as
  // long as it runs, which is no reason to wait.
  DWORD err = win::Retrying([&] {
    if (::DeleteFileW(w.c_str())) return DWORD{0};
    DWORD e = ::GetLastError();
    return e == ERROR_ACCESS_DENIED ? ERROR_WRITE_PROTECT : e;
  });
  // Undoes the swap made in the callback, so the message says access was denied.
  if (err == ERROR_WRITE_PROTECT) err = ERROR_ACCESS_DENIED;
  if (err != 0) return Fail(win::WinError("remove", path, err));
  return Ok();
}

Status RemoveDir(const std::string& path) {
  std::wstring w = win::WidePath(path);
  DWORD err = win::Retrying([&] { return ::RemoveDirectoryW(w.c_str()) ? 0 : ::GetLastError(); });
  if (err != 0) return Fail(win::WinError("remove", path, err));
  return Ok();
}

// Unlike MkdirAll, it makes one level and fails if the name is taken, so success means this call
// created the folder.
Status MakeDir(const std::string& path, Protection protection) {
  win::Security security(protection, true);
  if (security.failed()) return Failf("mkdir {}: cannot build an owner-only access list", path);
  if (::CreateDirectoryW(win::WidePath(path).c_str(), security.attributes())) return Ok();
  return Fail(win::LastError("mkdir", path));
}

Status MovePath(const std::string& from, const std::string& to) {
  std::wstring wf = win::WidePath(from);
  std::wstring wt = win::WidePath(to);
  // Without MOVEFILE_REPLACE_EXISTING: a backup never overwrites what is already there.
  DWORD err = win::Retrying([&] {
    // Write-through returns only once the move is on disk. Copying is not allowed, so a file
    // cannot go to another volume.
    return ::MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : ::GetLastError();
  });
  if (err != 0) return Fail(win::WinError("rename", from + " to " + to, err));
  return Ok();
}

}  // namespace torvane::platform
