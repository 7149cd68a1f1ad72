// End to end: the installation of the built tree (`make install-files`, the recipe of `make
// install`) and the Debian package, installed into a scratch root and run from there.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "support/process.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Installs the built program into throwaway roots and compares the result with what should be
// there: the file set, the modes and the version the installed binary prints. The expected list is
// partly computed, since the program's own help output decides which manual pages must exist. Two
// tests build on that list, one through make and one through the Debian package, while the last
// repeats both routes under two umasks and checks modes instead. Everything works on the tree
// named by kSource and the finished build in kBuild.
const std::string kSource = TORVANE_SOURCE_DIR;
const std::string kBuild = TORVANE_BINARY_DIR;

// Every file under `root`, relative to it.
std::set<std::string> filesUnder(const std::string& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Directories are left out, so a stray empty directory does not show up in the comparisons.
    if (!entry.is_directory()) out.insert(fs::relative(entry.path(), root).string());
  }
  return out;
}

// The manual pages there should be: the program's and one per command that help lists.
std::set<std::string> expectedPages(const std::string& dir, const std::string& suffix) {
  std::set<std::string> out = {dir + "/torvane.1" + suffix, dir + "/tplugin.1" + suffix};
  auto help = torvane::testing::Run({TorvaneBin(), "--help"});
  // If the heading is absent, find gives npos and substr throws, which fails the test rather than
  // yielding a short list.
  std::istringstream in(help.out.substr(help.out.find("Available Commands:\n")));
  std::string line;
  // Drops the heading line itself; the loop then runs until the first line that is not indented,
  // such as a blank one.
  std::getline(in, line);
  while (std::getline(in, line) && line.starts_with("  ")) {
    // For "  alias  ..." the next space is at 7, so the length is 7 - 2 = 5 and the name is
    // "alias".
    std::string name = line.substr(2, line.find(' ', 2) - 2);
    out.insert(dir + "/torvane-" + name + ".1" + suffix);
  }
  // Two pages are there from the start, so this demands at least seven parsed commands and catches
  // a help layout the loop no longer understands.
  EXPECT_GT(out.size(), 8u) << help.out;
  return out;
}

// The prefix has no leading slash, because the result is compared with the relative paths from
// filesUnder. The suffix applies to manual pages only: empty for make, ".gz" for the package.
std::set<std::string> expectedFiles(const std::string& prefix, const std::string& page_suffix) {
  std::set<std::string> out = expectedPages(prefix + "/share/man/man1", page_suffix);
  for (const char* f :
       {"/bin/torvane", "/bin/tplugin", "/share/bash-completion/completions/torvane",
        "/share/zsh/vendor-completions/_torvane",
        "/share/fish/vendor_completions.d/torvane.fish"}) {
    out.insert(prefix + f);
  }
  return out;
}

TEST(Install, MakeInstallPutsExactlyTheProgramsPagesAndCompletions) {
  struct Case {
    std::string prefix;  // PREFIX; empty: the default
    std::string under;   // where the files land below DESTDIR
  };
  for (const auto& c : std::vector<Case>{{"", "usr/local"}, {"/opt/tv", "opt/tv"}}) {
    TempDir dest;
    std::vector<std::string> argv = {"/usr/bin/make",
                                     "-C",
                                     kSource,
                                     "--no-print-directory",
                                     "install-files",
                                     "BUILD_DIR=" + kBuild,
                                     "DESTDIR=" + dest.path()};
    // Passed only when set: an empty "PREFIX=" on the command line would override the makefile's
    // default instead of testing it.
    if (!c.prefix.empty()) argv.push_back("PREFIX=" + c.prefix);
    auto r = torvane::testing::Run(argv);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(filesUnder(dest.path()), expectedFiles(c.under, ""));
    auto version = torvane::testing::Run({dest / (c.under + "/bin/torvane"), "--version"});
    EXPECT_EQ(version.out, "torvane version 1.3.0\n");
    // The installed completion script is the one the program prints.
    EXPECT_EQ(ReadFileOrEmpty(dest / (c.under + "/share/bash-completion/completions/torvane")),
              torvane::testing::Run({TorvaneBin(), "completion", "bash"}).out);
  }
}

TEST(Install, DebianPackageInstallsIntoAScratchRootAndPassesLintian) {
  TempDir out;
  auto built = torvane::testing::Run(
      {"/bin/bash", kSource + "/scripts/package.sh", kBuild, out.path()}, {.timeout_seconds = 300});
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string deb = out / "torvane_1.3.0_amd64.deb";
  // Standard output must be the package path and nothing else, so any extra output there fails the
  // test.
  ASSERT_EQ(built.out, deb + "\n");

  // A root of its own: an empty dpkg database and nothing else.
  TempDir root;
  fs::create_directories(root / "var/lib/dpkg/info");
  fs::create_directories(root / "var/lib/dpkg/updates");
  WriteFileOrDie(root / "var/lib/dpkg/status", "");
  // The empty database satisfies no dependency, hence --force-depends. The scratch root has no
  // shell or tools to chroot into, hence --force-script-chrootless.
  auto installed =
      torvane::testing::Run({"/usr/bin/dpkg", "--root=" + root.path(), "--force-depends",
                             "--force-script-chrootless", "-i", deb},
                            {.timeout_seconds = 300});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  auto version = torvane::testing::Run({root / "usr/bin/torvane", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "torvane version 1.3.0\n");

  std::set<std::string> want = expectedFiles("usr", ".gz");
  for (const char* f : {"usr/share/doc/torvane/copyright", "usr/share/doc/torvane/changelog.gz",
                        "usr/share/lintian/overrides/torvane"}) {
    want.insert(f);
  }
  std::set<std::string> got;
  for (const auto& f : filesUnder(root.path())) {
    // dpkg keeps its own database below var/, which is not part of the expected list.
    if (!f.starts_with("var/")) got.insert(f);
  }
  EXPECT_EQ(got, want);

  auto lint =
      torvane::testing::Run({"/usr/bin/lintian", "--allow-root", "--tag-display-limit", "0", deb},
                            {.timeout_seconds = 600});
  EXPECT_THAT(lint.out + lint.err, ::testing::Not(HasSubstr("E: "))) << lint.out << lint.err;
  EXPECT_THAT(lint.out + lint.err, ::testing::Not(HasSubstr("W: "))) << lint.out << lint.err;
}

// `argv` run with the file-creation mask `umask` (octal text).
RunResult runWithUmask(const std::string& umask, std::vector<std::string> argv) {
  // The word after the script becomes $0, so "$@" is exactly the original argv with its quoting
  // intact. The mask survives exec and is inherited by every child process.
  argv.insert(argv.begin(), {"/bin/sh", "-c", "umask " + umask + " && exec \"$@\"", "sh"});
  return torvane::testing::Run(argv, {.timeout_seconds = 300});
}

// The installed modes are the same for a restrictive and a permissive umask: directories and
// programs 0755, every other file 0644.
TEST(Install, ModesDoNotDependOnTheUmask) {
  // Either mask would show in modes left to the default: a new directory gets 0700 under 077 and
  // 0775 under 002, a plain file 0600 and 0664.
  for (const std::string umask : {"077", "002"}) {
    SCOPED_TRACE("umask " + umask);
    TempDir dest;
    auto r = runWithUmask(umask,
                          {"/usr/bin/make", "-C", kSource, "--no-print-directory", "install-files",
                           "BUILD_DIR=" + kBuild, "DESTDIR=" + dest.path(), "PREFIX=/opt/tv"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> wrong;
    for (const auto& entry : fs::recursive_directory_iterator(dest.path())) {
      std::string rel = fs::relative(entry.path(), dest.path()).string();
      auto mode = static_cast<unsigned>(entry.status().permissions());
      // The condition groups as (directory or below bin) ? 0755 : 0644.
      unsigned want = entry.is_directory() || rel.starts_with("opt/tv/bin/") ? 0755 : 0644;
      // Mismatches are collected, so one failure lists every wrong path with its octal mode.
      if (mode != want) wrong.push_back(fmt::format("{} {:o}", rel, mode));
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
    // An empty tree would also give no mismatches; this proves that something was installed.
    EXPECT_TRUE(fs::exists(dest / "opt/tv/bin/torvane"));

    TempDir out;
    auto built =
        runWithUmask(umask, {"/bin/bash", kSource + "/scripts/package.sh", kBuild, out.path()});
    ASSERT_EQ(built.status, 0) << built.err;
    const std::string deb = out / "torvane_1.3.0_amd64.deb";
    EXPECT_EQ(static_cast<unsigned>(fs::status(deb).permissions()), 0644u);
    // "drwxr-xr-x root/root 0 <date> <time> ./usr/", one line per member.
    auto listed = torvane::testing::Run({"/usr/bin/dpkg-deb", "-c", deb});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::istringstream in(listed.out);
    std::string line;
    int members = 0;
    while (std::getline(in, line)) {
      ++members;
      std::string path = line.substr(line.rfind(' ') + 1);
      // The first ten characters are the type and the nine permission bits; the type is tested
      // first, so ./usr/bin/ itself counts as a directory.
      std::string want = line.starts_with("d")            ? "drwxr-xr-x"
                         : path.starts_with("./usr/bin/") ? "-rwxr-xr-x"
                                                          : "-rw-r--r--";
      EXPECT_EQ(line.substr(0, 10), want) << line;
    }
    // Guards against an empty listing, for which the loop would check nothing.
    EXPECT_GT(members, 10) << listed.out;
  }
}

}  // namespace
}  // namespace torvane::testing
