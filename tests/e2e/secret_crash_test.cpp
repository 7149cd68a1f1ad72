// Crash safety of the secrets database: `secret set` runs killed at random moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "support/process.hpp"

namespace torvane::testing {
namespace {

// Starts torvane with HOME set and its output discarded.
pid_t spawn(const std::string& home, const std::vector<std::string>& args) {
  // The argument list is prepared before the fork, so the child only has to redirect its streams
  // and exec.
  TorvaneExec exec(home, args);
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    exec.Exec();
  }
  return pid;
}

TEST(SecretCrash, KilledSetsNeverLoseFinishedChanges) {
  TempDir home;
  ASSERT_EQ(RunTorvane(home.path(), {"secret", "init", "--method", "age"}).status, 0);
  std::string secrets = home / ".torvane/secrets";
  // Decrypts with the age tool and the identity file rather than with torvane, so the check does
  // not depend on the program under test.
  auto decrypt = [&] {
    return torvane::testing::Run(
        {"/usr/bin/age", "-d", "-i", secrets + "/identity.txt", secrets + "/secrets.age"});
  };

  // How long one run takes here, to spread the kills over its whole life.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTorvane(home.path(), {"secret", "set", "warm", "--value", "w"}).status, 0);
  auto one_run = std::chrono::steady_clock::now() - start;
  // The delay range is one and a half times the measured run: if a run takes 20 ms, kills fall
  // between 0 and 30 ms. The early ones interrupt the work, the late ones leave room for a run to
  // finish.
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(one_run).count() * 3 / 2;

  std::random_device rd;
  unsigned seed = rd();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::vector<std::string> finished = {"warm"};
  int killed = 0;
  for (int i = 0; i < 40; ++i) {
    std::string name = "k" + std::to_string(i);
    pid_t pid = spawn(home.path(), {"secret", "set", name, "--value", "v" + std::to_string(i)});
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, span)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A run that ended before the signal stays a zombie until waitpid, so the kill does nothing to
    // it and its exit status 0 is still reported. Only such names must be found later; a killed
    // run may or may not have saved its own.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      finished.push_back(name);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "run " << i << " failed with status " << status;
      ++killed;
    }
    auto plain = decrypt();
    ASSERT_EQ(plain.status, 0) << "after run " << i << ": " << plain.err;
    for (const auto& f : finished) {
      // The quotes and brace make the match exact: searching for k1 cannot be satisfied by the
      // entry of k10.
      ASSERT_NE(plain.out.find("\"" + f + "\": {"), std::string::npos)
          << f << " lost after run " << i;
    }
  }
  std::cout << "finished " << finished.size() - 1 << ", killed " << killed << " of 40\n";

  // A stale temporary file of a killed run is consumed by the next save.
  ASSERT_EQ(RunTorvane(home.path(), {"secret", "set", "last", "--value", "v"}).status, 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(secrets)) {
    names.push_back(e.path().filename().string());
  }
  // Directory iteration has no defined order, so sort before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"identity.txt", "secrets.age"}));
}

}  // namespace
}  // namespace torvane::testing
