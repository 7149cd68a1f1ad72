// Test helpers: temporary directories and running a program with captured output.
#pragma once

#include <sys/types.h>

#include <functional>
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
  // RunTorvane only: the program is started through this command (strace injecting faults).
  std::vector<std::string> through;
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

// A program started in its own process group, with standard output and error on one pipe that
// the test reads while it runs, and standard input from /dev/null. The whole group is killed
// when the object goes, so nothing it started outlives the test.
class Started {
 public:
  struct Options {
    std::vector<std::string> env;  // the whole environment, "NAME=value"
    // The child stops before its exec, to be driven by RunUntilSyscall.
    bool traced = false;
  };
  Started(const std::vector<std::string>& argv, const Options& options);
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of output without its line end; "" at the end of the output, or when
  // nothing came for 60 seconds (a hung program fails the test instead of hanging it).
  std::string ReadLine();
  // The rest of the output into `rest`, then the exit status (128 + signal when killed by
  // one); -1 when the output did not end within 60 seconds of silence.
  int Finish(std::string* rest);

  // For a traced start: lets the program run until one of its threads enters the system call
  // `nr`, calls `at_entry` there, before the call proceeds, and lets the program go on
  // untraced. Threads the program starts are not traced. False when the call never came.
  bool RunUntilSyscall(long nr, const std::function<void()>& at_entry);

 private:
  // 1: more output, 0: end of output, -1: nothing for 60 seconds or a read error.
  int fill();
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
  bool reaped_ = false;
  int wait_status_ = 0;
};

// The environment torvane gets from RunTorvane, for Started: this process's environment without
// the variables that change torvane's behaviour, and HOME set to `home`.
std::vector<std::string> TorvaneEnv(const std::string& home);

// Removes the first whole line from `buf` and returns it without its line end; nothing while
// `buf` holds no line end.
std::optional<std::string> TakeLine(std::string& buf);

std::string ReadFileOrEmpty(const std::string& path);
void WriteFileOrDie(const std::string& path, const std::string& data);

}  // namespace torvane::testing
