// End to end: packages made with the tplugin tool, run through the built torvane.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kTool = std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin";
const std::string kKey = TORVANE_SIGNING_KEY;
const std::string kPlatform = "linux-amd64";

// The plugin's side: prints what it was given and ends as asked.
constexpr const char* kEchoSource = R"SRC(
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char** argv) {
  char cwd[4096];
  printf("argv0=%s\n", argv[0]);
  for (int i = 1; i < argc; i++) printf("arg=[%s]\n", argv[i]);
  printf("cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
  const char* mark = getenv("PLUGIN_MARK");
  printf("mark=%s\n", mark ? mark : "(unset)");
  const char* word = getenv("TORVANE_PLUGIN_COMMAND");
  const char* plugin = getenv("TORVANE_PLUGIN_NAME");
  printf("command=%s plugin=%s\n", word ? word : "(unset)", plugin ? plugin : "(unset)");
  fflush(stdout);
  if (argc > 2 && strcmp(argv[1], "--exit") == 0) return atoi(argv[2]);
  if (argc > 1 && strcmp(argv[1], "--kill") == 0) raise(SIGKILL);
  return 0;
}
)SRC";

// Distinct versions with a few megabytes of data each, so that a partly written copy is
// plausible while packages are being replaced.
std::string versionSource(const std::string& tag) {
  return "#include <stdio.h>\nstatic volatile const char pad[3 << 20] = {'" + tag.substr(1) +
         "'};\nint main(void) { printf(\"" + tag +
         " %d\\n\", pad[0] + pad[sizeof pad - 1]); "
         "return 0; }\n";
}

class PluginRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bin_ = new TempDir();
    compile("echo", kEchoSource);
    compile("v1", versionSource("v1"));
    compile("v2", versionSource("v2"));
  }
  static void TearDownTestSuite() { delete bin_; }

  static void compile(const std::string& name, const std::string& source) {
    WriteFileOrDie((*bin_) / (name + ".c"), source);
    auto r = torvane::testing::Run(
        {"/usr/bin/cc", "-O1", "-o", (*bin_) / name, (*bin_) / (name + ".c")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static std::string exe(const std::string& name) { return (*bin_) / name; }

  void SetUp() override {
    plugins_ = home_ / ".torvane/plugins";
    ASSERT_EQ(torvane::testing::Run({"/bin/mkdir", "-p", plugins_}).status, 0);
  }

  // Packs `executable` as plugin `name` offering `commands` into `out` (default: installed).
  void pack(const std::string& name, const std::string& executable,
            std::vector<std::string> commands = {}, std::string out = "") {
    if (commands.empty()) commands = {name};
    if (out.empty()) out = plugins_ + "/" + name + ".tplugin";
    std::vector<std::string> argv = {kTool,        "pack",
                                     "-k",         kKey,
                                     "-o",         out,
                                     "--name",     name,
                                     "--version",  "1.0.0",
                                     "--author",   "Tests",
                                     "--platform", kPlatform + "=" + executable};
    for (const auto& c : commands) {
      argv.push_back("--command");
      argv.push_back(c + ":runs " + name);
    }
    auto r = torvane::testing::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  RunResult torvane(const std::vector<std::string>& args, const RunOptions& o = {}) {
    return RunTorvane(home_.path(), args, o);
  }
  std::string cached(const std::string& name) const {
    return home_ / (".torvane/cache/binaries/" + name);
  }

  static TempDir* bin_;
  TempDir home_;
  std::string plugins_;
};
TempDir* PluginRun::bin_ = nullptr;

TEST_F(PluginRun, RunsTheExecutableWithExactlyTheGivenWords) {
  pack("echo", exe("echo"), {"echo", "say"});
  TempDir work;
  RunOptions o;
  o.cwd = work.path();
  o.env["PLUGIN_MARK"] = "inherited";
  auto r = torvane({"say", "a", "b c", "--help", "-x", ""}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "argv0=" + cached("echo") +
                       "\narg=[a]\narg=[b c]\narg=[--help]\narg=[-x]\narg=[]\ncwd=" + work.path() +
                       "\nmark=inherited\ncommand=say plugin=echo\n");
  EXPECT_EQ(r.err, "");
  struct stat st {};
  ASSERT_EQ(::stat(cached("echo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// One executable serves several commands: it is told which word started it, whatever the
// caller's environment held.
TEST_F(PluginRun, ThePluginLearnsTheCommandWordItWasStartedWith) {
  auto packed = torvane::testing::Run({kTool,        "pack",
                                       "-k",         kKey,
                                       "-o",         plugins_ + "/multi.tplugin",
                                       "--name",     "multi",
                                       "--version",  "1.0.0",
                                       "--author",   "Tests",
                                       "--platform", kPlatform + "=" + exe("echo"),
                                       "--command",  "first:one",
                                       "--command",  "second:two",
                                       "--alias",    "second=2nd"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"first"}, "command=first plugin=multi\n"},
      {{"second", "x"}, "command=second plugin=multi\n"},
      {{"2nd"}, "command=2nd plugin=multi\n"},
      {{"plugin", "multi"}, "command=multi plugin=multi\n"},
  };
  for (const auto& c : cases) {
    RunOptions o;
    o.env["TORVANE_PLUGIN_COMMAND"] = "forged";
    o.env["TORVANE_PLUGIN_NAME"] = "forged";
    auto r = torvane(c.args, o);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.line)) << c.args[0];
  }
}

TEST_F(PluginRun, HelpForAPluginCommandShowsItsManifestUsage) {
  auto packed = torvane::testing::Run(
      {kTool, "pack", "-k", kKey, "-o", plugins_ + "/multi.tplugin", "--name", "multi", "--version",
       "1.0.0", "--author", "Tests", "--platform", kPlatform + "=" + exe("echo"), "--command",
       "first:Does one thing:first [--deep] FILE...", "--alias", "first=1st"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  for (const char* word : {"first", "1st"}) {
    auto r = torvane({"help", word});
    EXPECT_EQ(r.status, 0) << word << ": " << r.err;
    EXPECT_THAT(r.out, StartsWith("Does one thing\n\nUsage:\n  first [--deep] FILE...\n")) << word;
    EXPECT_THAT(r.out, Not(HasSubstr("argv0="))) << word;
  }
  auto unknown = torvane({"help", "nothing-like-it"});
  EXPECT_THAT(unknown.out + unknown.err, HasSubstr("Unknown help topic"));
}

// The test build trusts two keys, as during a key rotation: either one's packages run, a
// third key's package is refused and never reaches the executable cache.
TEST_F(PluginRun, PackagesSignedByAnyTrustedKeyRunOthersAreRefused) {
  TempDir keys;
  auto gen = torvane::testing::Run({kTool, "keygen", "-o", keys / "third.pem"});
  ASSERT_EQ(gen.status, 0) << gen.err;
  struct Case {
    std::string name;
    std::string key;
    bool runs;
  };
  const Case cases[] = {{"first", kKey, true},
                        {"second", TORVANE_SECOND_SIGNING_KEY, true},
                        {"third", keys / "third.pem", false}};
  for (const auto& c : cases) {
    auto packed = torvane::testing::Run(
        {kTool, "pack", "-k", c.key, "-o", plugins_ + "/" + c.name + ".tplugin", "--name", c.name,
         "--version", "1.0.0", "--author", "Tests", "--platform", kPlatform + "=" + exe("echo"),
         "--command", c.name + ":runs"});
    ASSERT_EQ(packed.status, 0) << packed.err;
  }
  for (const auto& c : cases) {
    auto r = torvane({c.name});
    if (c.runs) {
      EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
      EXPECT_THAT(r.out, HasSubstr("command=" + c.name)) << c.name;
    } else {
      EXPECT_NE(r.status, 0) << c.name;
      EXPECT_THAT(r.err, HasSubstr("Warning: failed to extract plugin third: plugin signature "
                                   "verification failed"));
      EXPECT_THAT(r.out, Not(HasSubstr("argv0=")));
      struct stat st {};
      EXPECT_NE(::stat(cached(c.name).c_str(), &st), 0) << c.name;
    }
  }
}

TEST_F(PluginRun, ExitStatusesPassThroughSilently) {
  pack("echo", exe("echo"));
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const auto& c : std::vector<Case>{
           {{"echo", "--exit", "0"}, 0}, {{"echo", "--exit", "3"}, 3}, {{"echo", "--kill"}, 255}}) {
    auto r = torvane(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, "") << c.args[1];
    EXPECT_THAT(r.out, StartsWith("argv0=")) << c.args[1];
  }
}

TEST_F(PluginRun, CachedCopyIsReusedRefreshedAndRepaired) {
  pack("tool", exe("v1"));
  auto r = torvane({"tool"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("v1 "));
  struct stat first {};
  ASSERT_EQ(::stat(cached("tool").c_str(), &first), 0);

  // Matching copy: nothing is written.
  r = torvane({"tool"});
  EXPECT_THAT(r.out, StartsWith("v1 "));
  struct stat again {};
  ASSERT_EQ(::stat(cached("tool").c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);

  // A new package: the next run refreshes the copy before starting it.
  pack("tool", exe("v2"));
  r = torvane({"tool"});
  EXPECT_THAT(r.out, StartsWith("v2 "));
  EXPECT_EQ(ReadFileOrEmpty(cached("tool")), ReadFileOrEmpty(exe("v2")));

  // A hand-edited copy is detected and replaced.
  std::string edited = ReadFileOrEmpty(cached("tool"));
  edited[edited.size() / 2] ^= 0x5a;
  WriteFileOrDie(cached("tool"), edited);
  r = torvane({"tool"});
  EXPECT_THAT(r.out, StartsWith("v2 "));
  EXPECT_EQ(ReadFileOrEmpty(cached("tool")), ReadFileOrEmpty(exe("v2")));
  // Staged copies never linger.
  auto ls = torvane::testing::Run({"/bin/ls", "-A", home_ / ".torvane/cache/binaries"});
  EXPECT_EQ(ls.out, "tool\n");
}

TEST_F(PluginRun, WindowsNamingGivesTheCachedFileAnExeSuffix) {
  pack("echo", exe("echo"));
  RunOptions o;
  o.env["GOOS"] = "windows";
  auto r = torvane({"echo"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("argv0=" + cached("echo.exe") + "\n"));
}

// A broken package next to a working one: its warning goes to standard error, so standard
// output carries only what the plugin prints (`torvane echo -c . in.json > out.json` must give
// a clean file) and completion offers only real candidates.
TEST_F(PluginRun, BrokenPackageWarnsOnStandardErrorAndNeverRuns) {
  pack("echo", exe("echo"), {"echo", "say"});
  pack("bad", exe("echo"));
  std::string text = ReadFileOrEmpty(plugins_ + "/bad.tplugin");
  auto pos = text.find("\"linux-amd64\": \"") + 16 + 40;
  text[pos] = text[pos] == 'A' ? 'B' : 'A';  // one byte of the executable
  WriteFileOrDie(plugins_ + "/bad.tplugin", text);
  const std::string warning =
      "Warning: failed to extract plugin bad: plugin signature verification failed (invalid or "
      "tampered package)\n";

  TempDir work;
  RunOptions o;
  o.cwd = work.path();
  auto r = torvane({"echo", "-c", ".", "in.json"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "argv0=" + cached("echo") + "\narg=[-c]\narg=[.]\narg=[in.json]\ncwd=" +
                       work.path() + "\nmark=(unset)\ncommand=echo plugin=echo\n");
  EXPECT_EQ(r.err, warning);

  r = torvane({"bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith(warning));
  EXPECT_THAT(r.err, HasSubstr("unknown command \"bad\""));
  EXPECT_FALSE(::access(cached("bad").c_str(), F_OK) == 0);

  // A command that needs no plugin words does not scan: no warning at all.
  r = torvane({"secret", "--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Warning")));
  EXPECT_EQ(r.err, "");

  r = torvane({"__complete", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\necho\truns echo\n"));
  EXPECT_THAT(r.out, HasSubstr("\nsay\truns echo\n"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Warning")));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("bad")));
  EXPECT_THAT(r.err, StartsWith(warning));
}

TEST_F(PluginRun, TheManifestNameDecidesWhichPackageRuns) {
  pack("echo", exe("echo"));
  ASSERT_EQ(torvane({"echo"}).status, 0);
  // Same name offered by a second file whose manifest name differs from its file name.
  pack("echo", exe("echo"), {"other"}, plugins_ + "/b.tplugin");
  auto r = torvane({"other"});
  EXPECT_EQ(r.status, 0) << r.err;  // runs echo.tplugin's executable: the name decides

  pack("gone", exe("echo"), {"gone"}, plugins_ + "/c.tplugin");
  r = torvane({"gone"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("failed to get plugin hash: plugin file not found: " + plugins_ +
                               "/gone.tplugin"));
}

TEST_F(PluginRun, PackageWithoutThisPlatformFailsBeforeAnythingRuns) {
  auto r = torvane::testing::Run({kTool, "pack", "-k", kKey, "-o", plugins_ + "/far.tplugin",
                                  "--name", "far", "--version", "1", "--author", "a", "--command",
                                  "far", "--platform", "plan9-mips=" + exe("echo")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = torvane({"far"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err,
              HasSubstr("failed to get plugin hash: no hash found for platform linux-amd64"));
}

// Packages replaced while plugins run, by rename as an installer does or rewritten in place as a
// careless copy does: every run runs one whole version, or is refused cleanly.
TEST_F(PluginRun, ConcurrentRunsWhilePackagesAreReplaced) {
  TempDir staging;
  pack("tool", exe("v1"), {}, staging / "v1.tplugin");
  pack("tool", exe("v2"), {}, staging / "v2.tplugin");
  const std::string versions[] = {ReadFileOrEmpty(staging / "v1.tplugin"),
                                  ReadFileOrEmpty(staging / "v2.tplugin")};
  auto output = [](int v) {
    return fmt::format("v{} {}\n", v + 1, int{'1'} + v);  // pad[0] + pad[last] == '1' + 0
  };
  std::string target = plugins_ + "/tool.tplugin";
  auto replace = [&](int v, bool in_place) {
    if (in_place) {
      WriteFileOrDie(target, versions[v]);
    } else {
      WriteFileOrDie(target + ".new", versions[v]);
      EXPECT_EQ(std::rename((target + ".new").c_str(), target.c_str()), 0);
    }
  };
  struct Step {
    int version;
    bool in_place;
  } const steps[] = {{0, false}, {1, false}, {1, true}, {0, true}, {1, true}, {0, false}};
  WriteFileOrDie(target, versions[0]);

  // In lock-step: once a replacement is whole, concurrent runs all run exactly the new version,
  // never an executable cached from the old one.
  for (const auto& s : steps) {
    replace(s.version, s.in_place);
    RunResult a, b;
    std::thread other([&] { b = torvane({"tool"}); });
    a = torvane({"tool"});
    other.join();
    for (const auto* r : {&a, &b}) {
      EXPECT_EQ(r->status, 0) << r->err;
      EXPECT_EQ(r->out, output(s.version)) << "in place: " << s.in_place;
    }
  }

  // A replacement in the middle of a run, after the check and as the plugin is started: the run
  // goes on with the version it checked, and the next run has the new one.
  for (const auto& s : steps) {
    int old = 1 - s.version;
    replace(old, false);
    Started run({TorvaneBin(), "tool"}, {.env = TorvaneEnv(home_.path()), .traced = true});
    ASSERT_TRUE(run.RunUntilSyscall(SYS_vfork, [&] { replace(s.version, s.in_place); }));
    std::string out;
    EXPECT_EQ(run.Finish(&out), 0) << out;
    EXPECT_EQ(out, output(old)) << "in place: " << s.in_place;
    auto next = torvane({"tool"});
    EXPECT_EQ(next.out, output(s.version)) << next.err;
  }

  // Free-running: replacements every few milliseconds under runs that may catch a package half
  // rewritten. Such a run is refused, it never runs part of one; nothing is counted here, as
  // which runs are refused depends on timing. The runs go on until many replacements happened
  // while they ran.
  std::atomic<bool> stop{false};
  std::atomic<int> replaced{0};
  std::thread replacer([&] {
    for (int i = 0; !stop; ++i) {
      replace(i % 2, i % 4 == 3);
      ++replaced;
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
  });
  std::vector<std::string> failures;
  std::mutex mu;
  auto runner = [&] {
    const int until = replaced + 40;
    for (int i = 0; i < 25 || replaced < until; ++i) {
      auto r = torvane({"tool"});
      std::lock_guard<std::mutex> lock(mu);
      bool whole = r.out == output(0) || r.out == output(1);
      bool clean_refusal =
          r.status == 1 && r.out.empty() && r.err.find("busy") == std::string::npos;
      if (!(r.status == 0 && whole) && !clean_refusal) {
        failures.push_back("status " + std::to_string(r.status) + "\nout: " + r.out +
                           "\nerr: " + r.err);
      }
    }
  };
  std::thread a(runner), b(runner);
  a.join();
  b.join();
  stop = true;
  replacer.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " bad runs, first:\n" << failures[0];
}

// A script plugin that ends in its own way on each signal, after writing which one came to the
// file named by its first argument.
constexpr const char* kTrapScript = R"SH(#!/bin/sh
out="$1"
trap 'echo TERM > "$out"; kill $! 2>/dev/null; exit 7' TERM
trap 'echo HUP > "$out"; kill $! 2>/dev/null; exit 8' HUP
trap 'echo QUIT > "$out"; kill $! 2>/dev/null; exit 9' QUIT
trap 'echo INT > "$out"; kill $! 2>/dev/null; exit 10' INT
echo ready
while :; do sleep 1 & wait $!; done
)SH";

// Another process signals torvane alone while the plugin runs: the plugin gets the signal and
// decides; torvane waits for it and ends with its status.
TEST_F(PluginRun, SignalsSentToTorvaneArePassedOnToThePlugin) {
  TempDir work;
  WriteFileOrDie(work / "trap.sh", kTrapScript);
  pack("trap", work / "trap.sh");
  struct Case {
    int sig;
    std::string name;
    int status;
  } const cases[] = {
      {SIGTERM, "TERM", 7}, {SIGHUP, "HUP", 8}, {SIGQUIT, "QUIT", 9}, {SIGINT, "INT", 10}};
  for (const auto& c : cases) {
    const std::string mark = work / ("got-" + c.name);
    Started run({TorvaneBin(), "trap", mark}, {.env = TorvaneEnv(home_.path())});
    ASSERT_EQ(run.ReadLine(), "ready") << c.name;
    ASSERT_EQ(::kill(run.pid(), c.sig), 0);
    std::string rest;
    EXPECT_EQ(run.Finish(&rest), c.status) << c.name << ": " << rest;
    EXPECT_EQ(rest, "") << c.name;
    EXPECT_EQ(ReadFileOrEmpty(mark), c.name + "\n");
  }
}

// The file that runs is the one that was checked. Here a script is renamed over the cached
// path at the last moment before the start (when torvane enters vfork to start the plugin),
// with the cache filled by this run or by an earlier one.
TEST_F(PluginRun, AScriptSwappedInAfterTheCheckDoesNotRun) {
  TempDir work;
  WriteFileOrDie(work / "checked.sh", "#!/bin/sh\necho checked \"$@\"\n");
  pack("swap", work / "checked.sh");
  const std::string swapped = "#!/bin/sh\necho swapped\n";
  const std::string replacement = home_ / ".torvane/cache/binaries/.replacement";
  for (bool earlier_run : {false, true}) {
    SCOPED_TRACE(earlier_run ? "cache filled by an earlier run" : "cache filled by this run");
    if (earlier_run) {
      ASSERT_EQ(torvane({"swap", "x"}).out, "checked x\n");
    }
    WriteFileOrDie(replacement, swapped);
    ASSERT_EQ(::chmod(replacement.c_str(), 0755), 0);
    Started run({TorvaneBin(), "swap", "x"}, {.env = TorvaneEnv(home_.path()), .traced = true});
    ASSERT_TRUE(run.RunUntilSyscall(SYS_vfork, [&] {
      ASSERT_EQ(std::rename(replacement.c_str(), cached("swap").c_str()), 0);
    }));
    std::string out;
    EXPECT_EQ(run.Finish(&out), 0) << out;
    EXPECT_EQ(out, "checked x\n");
    EXPECT_EQ(ReadFileOrEmpty(cached("swap")), swapped);  // the swap did happen
  }
}

TEST_F(PluginRun, TheMasterPasswordIsNotHandedToPlugins) {
  TempDir work;
  WriteFileOrDie(work / "env.sh", "#!/bin/sh\nexec env\n");
  pack("env", work / "env.sh");
  RunOptions o;
  o.env["TORVANE_MASTER_PASSWORD"] = "correct horse battery";
  o.env["PLUGIN_MARK"] = "inherited";
  auto r = torvane({"env"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT("\n" + r.out, HasSubstr("\nPLUGIN_MARK=inherited\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("TORVANE_MASTER_PASSWORD")));
  EXPECT_THAT(r.out, Not(HasSubstr("correct horse battery")));
}

// A run stopped (Ctrl-C, SIGTERM, SIGHUP) while it writes a cache file removes its temporary
// copy before it ends. The signal arrives as the copy, just written, is given its mode: first the
// manifest cache of a fresh home, then the executable once the manifest cache is filled.
TEST_F(PluginRun, AStoppedRunLeavesNoTemporaryFile) {
  TempDir work;
  WriteFileOrDie(work / "ok.sh", "#!/bin/sh\necho ok\n");
  pack("stop", work / "ok.sh");
  const std::string cache = home_ / ".torvane/cache";
  for (bool manifests_cached : {false, true}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(fmt::format("signal {}, {}", sig,
                               manifests_cached ? "writing the executable" : "writing the scan"));
      std::filesystem::remove_all(cache);
      if (manifests_cached) {
        ASSERT_EQ(torvane({"plugin", "list"}).status, 0);
      }
      Started run({TorvaneBin(), "stop"}, {.env = TorvaneEnv(home_.path()), .traced = true});
      ASSERT_TRUE(run.RunUntilSyscall(SYS_fchmod, [&] { ASSERT_EQ(::kill(run.pid(), sig), 0); }));
      std::string out;
      EXPECT_EQ(run.Finish(&out), 128 + sig) << out;
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::recursive_directory_iterator(cache)) {
        if (e.path().extension() == ".tmp") left.push_back(e.path().filename());
      }
      EXPECT_THAT(left, ::testing::IsEmpty());
      EXPECT_EQ(std::filesystem::exists(cache + "/binaries/stop"), false);
    }
  }
}

}  // namespace
}  // namespace torvane::testing
