// Test helpers: temporary directories and running a program with captured output.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace torvane::testing {

// A fresh directory under /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

struct RunOptions {
  std::map<std::string, std::string> env;   // set (or override) these variables
  std::vector<std::string> unset_env;       // remove these variables
  bool clean_env = false;                   // start from an empty environment (PATH kept)
  std::optional<std::string> stdin_data;    // piped to the child; /dev/null when absent
  std::string cwd;                          // working directory ("" = current)
  int timeout_seconds = 60;                 // the child is killed after this
};

struct RunResult {
  int status = -1;        // exit status, or 128+signal when killed by a signal
  bool timed_out = false;
  std::string out;
  std::string err;
};

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Path of the built torvane program.
std::string TorvaneBin();
// Runs torvane with HOME set to `home` and colours off unless the options say otherwise.
RunResult RunTorvane(const std::string& home, const std::vector<std::string>& args,
                     RunOptions options = {});

// Everything execve needs to start torvane with `args`, HOME set to `home` and colours off,
// prepared before a fork so that the child only has to call Exec.
class TorvaneExec {
 public:
  TorvaneExec(const std::string& home, const std::vector<std::string>& args);
  TorvaneExec(const TorvaneExec&) = delete;
  TorvaneExec& operator=(const TorvaneExec&) = delete;
  // Replaces the process; ends it with status 127 when that fails.
  [[noreturn]] void Exec();

 private:
  std::vector<std::string> argv_;
  std::string home_var_;
  std::vector<char*> argp_;
  std::vector<char*> envp_;
};

std::string ReadFileOrEmpty(const std::string& path);
void WriteFileOrDie(const std::string& path, const std::string& data);

}  // namespace torvane::testing
