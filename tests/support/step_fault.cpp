#include "support/step_fault.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace torvane::testing {

namespace {

// Debian's strace (scripts/setup.sh installs it).
constexpr const char* kStrace = "/usr/bin/strace";
constexpr const char* kTraced =
    "trace=openat,open,creat,close,write,pwrite64,writev,fsync,fdatasync,sync_file_range,rename,"
    "renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,rmdir,mkdir,mkdirat,"
    "ftruncate,truncate,fchmod,fchmodat";

// The calls of a traced run that change files. Calls on a descriptor count only for files the
// run opened for writing, and syncs of directories it opened (which make its renames durable):
// terminal output is not a step, nor are the sanitizer runtime's writes into its own pipe (which
// it checks, and cannot take an error in).
class StepFilter {
 public:
  bool ChangesFiles(const std::string& name, const std::string& args, const std::string& result) {
    if (name == "openat" || name == "open" || name == "creat") {
      bool writes = name == "creat" || args.find("O_WRONLY") != std::string::npos ||
                    args.find("O_RDWR") != std::string::npos ||
                    args.find("O_CREAT") != std::string::npos;
      if (!result.empty() && args.find("O_DIRECTORY") != std::string::npos) {
        directories_.insert(std::stoi(result));
      }
      if (writes && !result.empty()) writable_.insert(std::stoi(result));
      return writes;
    }
    static const std::set<std::string> kOnDescriptor = {
        "close", "write", "pwrite64", "writev", "fsync", "fdatasync", "sync_file_range",
        "ftruncate", "fchmod"};
    if (!kOnDescriptor.contains(name)) return true;
    int fd = std::atoi(args.c_str());
    if (name == "close") {
      writable_.erase(fd);
      directories_.erase(fd);
      return false;
    }
    if ((name == "fsync" || name == "fdatasync") && directories_.contains(fd)) return true;
    return writable_.contains(fd);
  }

 private:
  std::set<int> writable_;
  std::set<int> directories_;
};

}  // namespace

const char* StepFaultName(StepFault fault) { return fault == StepFault::kKill ? "Kill" : "Error"; }

std::vector<WriteStep> TraceWriteSteps(const std::string& home,
                                       const std::vector<std::string>& args,
                                       const RunOptions& options) {
  TempDir dir;
  std::string log = dir / "trace";
  RunOptions traced = options;
  traced.through = {kStrace, "-qq", "-o", log, "-e", kTraced, "--"};
  auto r = RunTorvane(home, args, traced);
  EXPECT_EQ(r.status, 0) << "the clean run failed:\n" << r.out << r.err;
  std::vector<WriteStep> steps;
  std::map<std::string, int> seen;
  StepFilter filter;
  static const std::regex kCall(R"(^([a-z0-9_]+)\((.*?)(?:\) += (\d+).*)?$)");
  std::istringstream lines(ReadFileOrEmpty(log));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, kCall)) continue;  // signals, exit lines
    std::string name = m[1];
    int n = ++seen[name];
    if (filter.ChangesFiles(name, m[2], m[3])) steps.push_back({name, n, line});
  }
  return steps;
}

RunResult RunWithStepFault(const std::string& home, const std::vector<std::string>& args,
                           const WriteStep& step, StepFault fault, const RunOptions& options) {
  std::string inject = "inject=" + step.syscall +
                       (fault == StepFault::kKill ? ":error=EIO:signal=KILL" : ":error=EIO") +
                       ":when=" + std::to_string(step.occurrence);
  RunOptions faulty = options;
  faulty.through = {kStrace, "-qq", "-o", "/dev/null", "-e", inject, "--"};
  return RunTorvane(home, args, faulty);
}

}  // namespace torvane::testing
