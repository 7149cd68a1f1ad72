#include "support/step_fault.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

namespace torvane::testing {

namespace {

// Debian's strace (scripts/setup.sh installs it).
constexpr const char* kStrace = "/usr/bin/strace";
constexpr const char* kTraced =
    "trace=openat,open,creat,write,pwrite64,writev,fsync,fdatasync,sync_file_range,rename,"
    "renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,rmdir,mkdir,mkdirat,"
    "ftruncate,truncate,fchmod,fchmodat";

// Whether a traced call changes a file (reads and terminal output are not write steps).
bool changesFiles(const std::string& name, const std::string& args) {
  if (name == "openat" || name == "open") {
    return args.find("O_WRONLY") != std::string::npos ||
           args.find("O_RDWR") != std::string::npos || args.find("O_CREAT") != std::string::npos;
  }
  if (name == "write" || name == "pwrite64" || name == "writev") {
    return !args.starts_with("1,") && !args.starts_with("2,");
  }
  return true;
}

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
  static const std::regex kCall(R"(^([a-z0-9_]+)\((.*)$)");
  std::istringstream lines(ReadFileOrEmpty(log));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, kCall)) continue;  // signals, exit lines
    std::string name = m[1];
    int n = ++seen[name];
    if (changesFiles(name, m[2])) steps.push_back({name, n, line});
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
