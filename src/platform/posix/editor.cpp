#include "platform/editor.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/error_format.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace torvane::platform {

namespace {

// Removes the file when it goes out of scope.
struct TempPath {
  std::string path;
  ~TempPath() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

// Without $VISUAL or $EDITOR there is no editor every system has; the composer reads lines.
const std::string_view kSystemEditor = "";

Result<std::string> EditInEditor(const std::string& command, std::string_view initial,
                                 const std::vector<std::string_view>& hidden_env) {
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

  // The body must not outlive a run that is hung up on or told to stop.
  std::string script = command + " \"$1\"";
  auto status = RunProgram("/bin/sh", {"-c", script, "sh", temp.path}, {}, hidden_env, temp.path);
  if (!status) return Fail(status.error());
  if (*status < 0) return Failf("editor {:?} was ended by a signal", command);
  if (*status != 0) return Failf("editor {:?} exited with status {}", command, *status);
  return ReadFile(temp.path);
}

}  // namespace torvane::platform
