#include "platform/editor.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "core/error_format.hpp"
#include "platform/fs.hpp"

namespace torvane::platform {

namespace {

// Removes the file when it goes out of scope.
struct TempPath {
  std::string path;
  ~TempPath() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// While the editor runs, the keys that interrupt are the editor's business.
class IgnoreTerminalSignals {
 public:
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &int_);
    ::sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~IgnoreTerminalSignals() {
    ::sigaction(SIGINT, &int_, nullptr);
    ::sigaction(SIGQUIT, &quit_, nullptr);
  }
  const struct sigaction& oldInt() const { return int_; }
  const struct sigaction& oldQuit() const { return quit_; }

 private:
  struct sigaction int_ {};
  struct sigaction quit_ {};
};

}  // namespace

std::optional<std::string> EditorCommand() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    auto value = Getenv(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

Result<std::string> EditInEditor(const std::string& command, std::string_view initial) {
  std::string dir = GetenvOr("TMPDIR", "/tmp");
  if (dir.empty()) dir = "/tmp";
  TempPath temp{JoinPath(dir, "torvane-body-XXXXXX.txt")};
  int fd = ::mkstemps(temp.path.data(), 4);  // mode 0600
  if (fd < 0) {
    int err = errno;
    std::string failed = temp.path;
    temp.path.clear();
    return Fail(SysError("create", failed, err));
  }
  ::close(fd);
  if (auto st = WriteFile(temp.path, initial, Protection::Private); !st) return Fail(st.error());

  IgnoreTerminalSignals ignore;
  pid_t pid = ::fork();
  if (pid < 0) return Fail(SysError("fork", command, errno));
  if (pid == 0) {
    ::sigaction(SIGINT, &ignore.oldInt(), nullptr);
    ::sigaction(SIGQUIT, &ignore.oldQuit(), nullptr);
    std::string script = command + " \"$1\"";
    const char* argv[] = {"sh", "-c", script.c_str(), "sh", temp.path.c_str(), nullptr};
    ::execv("/bin/sh", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(SysError("wait for", command, errno));
  }
  if (!WIFEXITED(status)) return Failf("editor {:?} was ended by a signal", command);
  if (WEXITSTATUS(status) != 0) {
    return Failf("editor {:?} exited with status {}", command, WEXITSTATUS(status));
  }
  return ReadFile(temp.path);
}

}  // namespace torvane::platform
