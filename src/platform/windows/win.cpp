/*
 * Holds the conversions that the other Windows sources pass their calls through. Paths go through
 * WidePath on the way in, and error codes through WinError on the way out, where some gain a kind
 * that callers can test for. Security builds the access list for private files from the SID that
 * UserSid finds, and AppendQuoted builds a command line one argument at a time.
 */
#include "platform/windows/win.hpp"

#include <fmt/core.h>
#include <sddl.h>

#include <memory>

namespace torvane::platform::win {

// The first call measures, the second fills. Empty input returns early because the API treats a
// length of 0 as an error. Bytes that are not valid UTF-8 become U+FFFD instead of failing.
std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::wstring WidePath(const std::string& path) {
  std::wstring w = Widen(path);
  // Done before the prefix goes on: after "\\?\" Windows no longer turns "/" into a separator.
  for (auto& c : w) {
    if (c == L'/') c = L'\\';
  }
  if (w.size() < 240 || w.starts_with(L"\\\\?\\")) return w;
  // "C:\dir\f" becomes "\\?\C:\dir\f", and a share "\\host\dir" becomes "\\?\UNC\host\dir", its
  // two leading backslashes dropped. A long relative path is returned without the prefix, which
  // works only with full paths.
  if (w.size() > 2 && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
  if (w.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + w.substr(2);
  return w;
}

std::string ErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) text = Narrow(std::wstring_view(buf, n));
  if (buf != nullptr) ::LocalFree(buf);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = fmt::format("error {}", code);
  return text;
}

Error WinError(std::string_view op, std::string_view path, DWORD code) {
  std::string msg = fmt::format("{} {}: {}", op, path, ErrorText(code));
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    return Error::WithCause(std::move(msg), Error(kNotExist));
  }
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
    return Error::WithCause(std::move(msg), Error(kExist));
  }
  return Error(std::move(msg));
}

// Access denied is included because a file about to be deleted gives it too. A lasting denial is
// therefore retried until Retrying gives up, after 10 sleeps of 10 ms and 30 of 50 ms.
bool Transient(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         code == ERROR_ACCESS_DENIED || code == ERROR_USER_MAPPED_FILE;
}

std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  // This call is meant to fail: it only reports the size needed. The SID lies inside the buffer,
  // so its text is made while the buffer lives. An empty result means failure.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buf = std::make_unique<unsigned char[]>(size);
  std::wstring out;
  if (::GetTokenInformation(token, TokenUser, buf.get(), size, &size)) {
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid, &text)) {
      out = text;
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return out;
}

// Without Protection::Private nothing is built and attributes() gives null, so the inherited
// access applies. It gives null after a failure too, so callers must check failed() first or a
// private file would be created with inherited access.
Security::Security(Protection p, bool directory) {
  if (p != Protection::Private) return;
  std::wstring sid = UserSid();
  // Protected (no inherited entries); full control for the owner alone, passed on to what a
  // private folder holds.
  std::wstring sddl = L"D:P(A;" + std::wstring(directory ? L"OICI" : L"") + L";FA;;;" + sid + L")";
  if (sid.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                         sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
    failed_ = true;
    descriptor_ = nullptr;
    return;
  }
  attrs_.nLength = sizeof attrs_;
  attrs_.lpSecurityDescriptor = descriptor_;
  attrs_.bInheritHandle = FALSE;
}

Security::~Security() {
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

// Adds one argument, with a space before it unless the line is empty. An argument without blanks
// or quotes goes in as it is, backslashes included; an empty one becomes "" so that it is not
// lost.
void AppendQuoted(std::wstring& line, std::wstring_view arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  // Length of the current run of backslashes, held back until the next character shows how to
  // write it: one backslash and a quote come out as three backslashes and the quote.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: double them there, and escape the quote.
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');  // before the closing quote
  line += L'"';
}

}  // namespace torvane::platform::win
