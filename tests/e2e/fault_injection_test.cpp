// Fault injection end to end: every file the program saves, on a disk that is full, that fills
// up in the middle of a write, or that is read-only; files cut short; concurrent runs. After a
// failed save the command must say so, exit non-zero (a cache may only warn when the command's
// own job was done) and leave the previous file whole for the next command.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "net/test_server.hpp"
#include "plugins/manager.hpp"
#include "support/fault.hpp"
#include "support/process.hpp"
#include "support/step_fault.hpp"

namespace torvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

const std::string kTool = std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin";
const std::string kKey = TORVANE_SIGNING_KEY;
const std::string kSample = std::string(TORVANE_SOURCE_DIR) + "/examples/templates/dist";
constexpr size_t kPage = 4096;

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// A plugin executable: a shell script, padded so that writing it takes several pages.
std::string pluginScript(const std::string& says) {
  std::string text = "#!/bin/sh\necho " + says + "\nexit 0\n";
  for (int i = 0; i < 1000; ++i) text += "# " + std::string(62, 'p') + "\n";
  return text;
}

bool anyTemporary(const TreeSnapshot& tree) {
  for (const auto& [name, body] : tree) {
    if (name.find(".tmp") != std::string::npos) return true;
  }
  return false;
}

std::string names(const TreeSnapshot& tree) {
  std::string out;
  for (const auto& [name, body] : tree) out += name + " (" + std::to_string(body.size()) + ")\n";
  return out;
}

// The services and packages every home here uses: one plain HTTP server plays the template
// registry and the credits service, and two signed versions of the plugin "tool" are packed once.
class Homes : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    files_ = new TempDir();
    server_ =
        ServerProcess::Start({kSystemPython, NetScript("http_server.py"), "--root", files_->path()})
            .release();
    if (server_ == nullptr) return;
    base_ = fmt::format("http://127.0.0.1:{}/files", server_->port());
    fs::copy(kSample, (*files_) / "dist", fs::copy_options::recursive);
    std::string registry = (*files_) / "dist/templates/registry.json";
    // Trailing blanks make the registry several pages long: a save can then fail mid-way.
    WriteFileOrDie(registry,
                   replaceAll(ReadFileOrEmpty(registry), "https://localhost:8443", base_) +
                       std::string(40000, ' ') + "\n");
    // A newer, longer version of one template than the copy a test may leave in the cache.
    std::string tmpl = (*files_) / "dist/templates/json-keys.trove";
    std::string notes;
    for (int i = 0; i < 150; ++i) notes += "# " + std::string(60, 'n') + "\n";
    WriteFileOrDie(tmpl, notes + ReadFileOrEmpty(tmpl));
    WriteFileOrDie((*files_) / "api/v1/credits",
                   R"({"success": true, "data": {"author": "Ada Lovelace"}})");
    for (const char* version : {"v1", "v2"}) {
      std::string script = (*files_) / (std::string(version) + ".sh");
      WriteFileOrDie(script, pluginScript(version));
      pack("tool", script, (*files_) / (std::string("tool-") + version + ".tplugin"));
    }
    pack("other", (*files_) / "v1.sh", (*files_) / "other.tplugin");
    std::string import = "[alias]\n";
    for (int i = 0; i < 40; ++i) {
      import += fmt::format(
          "[alias.bulk-{0:02}]\nshort = 'b{0:02}'\ndescription = '{1}'\ncommand = 'jq'\n"
          "args = ['.']\nparams = []\nusage = 'bulk-{0:02}'\n",
          i, std::string(180, 'd'));
    }
    WriteFileOrDie(importFile(), import);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete files_;
    server_ = nullptr;
  }

  static void pack(const std::string& name, const std::string& exe, const std::string& out) {
    auto r = torvane::testing::Run({kTool, "pack", "-k", kKey, "-o", out, "--name", name,
                                    "--version", "1.0.0", "--author", "Tests", "--platform",
                                    "linux-amd64=" + exe, "--command", name + ":runs " + name});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static std::string package(const std::string& file) { return (*files_) / file; }
  static std::string importFile() { return (*files_) / "bulk.trove"; }

  static constexpr const char* kDb = ".torvane/secrets/secrets.age";
  static constexpr const char* kIdentity = ".torvane/secrets/identity.txt";
  static constexpr const char* kConfig = ".torvane/config.toml";
  static constexpr const char* kAliases = ".torvane/scripts/aliases.trove";
  static constexpr const char* kRegistry = ".torvane/cache/template_registry.json";
  static constexpr const char* kTemplate = ".torvane/cache/templates/002-json-keys.trove";
  static constexpr const char* kManifests = ".torvane/cache/manifests.json";
  static constexpr const char* kBinary = ".torvane/cache/binaries/tool";
  static constexpr const char* kPackage = ".torvane/plugins/tool.tplugin";
  static constexpr const char* kCredits = ".config/torvane/torvane-manifest.json";

 protected:
  void SetUp() override { ASSERT_NE(server_, nullptr); }

  RunResult torvane(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions o;
    o.env["TORVANE_REGISTRY_URL"] = base_;
    o.env["TORVANE_CREDITS_URL"] = base_;
    if (!input.empty()) o.stdin_data = input;
    return RunTorvane(home_, args, o);
  }
  void ok(const std::vector<std::string>& args, const std::string& input = "") {
    auto r = torvane(args, input);
    std::string line;
    for (const auto& a : args) line += a + " ";
    ASSERT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
  }

  // Every file the program keeps, each written once by a command.
  void populate() {
    ASSERT_NO_FATAL_FAILURE(ok({"secret", "init", "--method", "age"}));
    ASSERT_NO_FATAL_FAILURE(ok({"secret", "set", "keep", "--value", bigValue()}));
    ASSERT_NO_FATAL_FAILURE(ok({"secret", "set", "small", "--value", "tiny"}));
    ASSERT_NO_FATAL_FAILURE(ok({"alias", "import", importFile()}));
    ASSERT_NO_FATAL_FAILURE(ok({"alias", "set", "jq-pretty", "jq -C ."}));
    ASSERT_NO_FATAL_FAILURE(ok({"alias", "template", "install", "json-keys"}));
    fs::create_directories(path(".torvane/plugins"));
    fs::copy_file(package("tool-v1.tplugin"), path(".torvane/plugins/tool.tplugin"));
    auto r = torvane({"tool"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.out, "v1\n");
    ASSERT_NO_FATAL_FAILURE(ok({"credits"}));
    for (const char* file : {kDb, kAliases, kRegistry, kTemplate, kManifests, kBinary, kCredits}) {
      ASSERT_TRUE(fs::exists(path(file))) << file;
    }
  }
  static std::string bigValue() { return std::string(12000, 'k'); }

  std::string path(const std::string& rel) const { return home_ + "/" + rel; }

  static TempDir* files_;
  static ServerProcess* server_;
  static std::string base_;
  std::string home_;
};
TempDir* Homes::files_ = nullptr;
ServerProcess* Homes::server_ = nullptr;
std::string Homes::base_;

// A home on a small file system of its own.
class OnSmallDisk : public Homes {
 protected:
  void SetUp() override {
    Homes::SetUp();
    if (HasFatalFailure()) return;
    std::string why;
    disk_ = SmallDisk::Mount(8 << 20, &why);
    if (!disk_) GTEST_SKIP() << why;
    home_ = *disk_ / "home";
    fs::create_directory(home_);
  }
  void TearDown() override {
    if (disk_) disk_->SetReadOnly(false);
  }

  std::unique_ptr<SmallDisk> disk_;
};

enum class Fault { kDiskFull, kDiskFillsMidWrite, kReadOnly };

const char* faultName(Fault f) {
  switch (f) {
    case Fault::kDiskFull:
      return "DiskFull";
    case Fault::kDiskFillsMidWrite:
      return "DiskFillsMidWrite";
    case Fault::kReadOnly:
      return "ReadOnly";
  }
  return "?";
}

const char* faultText(Fault f) {
  return f == Fault::kReadOnly ? "Read-only file system" : "No space left on device";
}

// One save of the program, run while the disk misbehaves.
struct SaveCase {
  std::string name;
  std::vector<std::string> args;
  std::string input;
  // Commands that must still report success: a failed cache write only warns.
  bool succeeds = false;
  // In the error (or, for a command that succeeds, in its output).
  std::string says;
  // The file the save replaces: it must stay byte for byte as it was.
  const char* target;
  // Whether the new contents are larger than a page, so the disk can fill up mid-write.
  bool big = false;
  // Run before the fault, as part of the starting state.
  std::function<void(Homes&, const std::string& home)> prepare;
  // Then, with the disk healthy again, this command must work and print this.
  std::vector<std::string> after;
  std::string after_says;
};

const std::vector<SaveCase>& saveCases() {
  static const std::vector<SaveCase> cases = {
      {"SecretSet",
       {"secret", "set", "fresh", "--value", "v"},
       "",
       false,
       "failed to write secrets database: ",
       Homes::kDb,
       true,
       nullptr,
       {"secret", "get", "keep"},
       std::string(120, 'k')},
      {"SecretDelete",
       {"secret", "delete", "small"},
       "y\n",
       false,
       "failed to write secrets database: ",
       Homes::kDb,
       true,
       nullptr,
       {"secret", "get", "small"},
       "value: tiny"},
      {"SecretTag",
       {"secret", "tag", "keep", "a,b"},
       "",
       false,
       "failed to write secrets database: ",
       Homes::kDb,
       true,
       nullptr,
       {"secret", "list"},
       "keep"},
      // Access accounting is best effort: the read itself succeeds.
      {"SecretGet",
       {"secret", "get", "keep"},
       "",
       true,
       std::string(120, 'k'),
       Homes::kDb,
       true,
       nullptr,
       {"secret", "get", "keep"},
       "Accessed: 1 times"},
      {"AliasSet",
       {"alias", "set", "fresh", "jq ."},
       "",
       false,
       "failed to save alias: failed to write alias file: ",
       Homes::kAliases,
       true,
       nullptr,
       {"alias", "get", "jq-pretty"},
       "Args: [-C .]"},
      {"AliasDelete",
       {"alias", "delete", "bulk-07"},
       "",
       false,
       "failed to save after delete: failed to write alias file: ",
       Homes::kAliases,
       true,
       nullptr,
       {"alias", "get", "bulk-07"},
       "Alias: bulk-07"},
      {"AliasImport",
       {"alias", "import", "IMPORT"},
       "",
       false,
       "failed to write alias file: ",
       Homes::kAliases,
       true,
       [](Homes&, const std::string& home) {
         WriteFileOrDie(
             home + "/../fresh.trove",
             "[alias.fresh]\ndescription = 'New'\ncommand = 'jq'\nargs = ['.']\nusage = 'fresh'\n");
       },
       {"alias", "list"},
       "bulk-39"},
      {"TemplateRefresh",
       {"alias", "template", "refresh"},
       "",
       false,
       "failed to save registry to cache: ",
       Homes::kRegistry,
       true,
       nullptr,
       {"alias", "template", "show", "json-keys"},
       "json-keys"},
      {"TemplateInstall",
       {"alias", "template", "install", "json-keys"},
       "",
       false,
       "failed to install template: ",
       Homes::kTemplate,
       false,
       // The cache holds an older, shorter copy: the new one needs more room than it frees.
       [](Homes&, const std::string& home) {
         WriteFileOrDie(home + "/" + Homes::kTemplate,
                        ReadFileOrEmpty(kSample + "/templates/json-keys.trove"));
       },
       {"alias", "get", "json-keys"},
       "Alias: json-keys"},
      {"TemplateInstallAll",
       {"alias", "template", "install-all"},
       "",
       false,
       "failed to install",
       Homes::kAliases,
       true,
       nullptr,
       {"alias", "get", "jq-pretty"},
       "Args: [-C .]"},
      // The credits were fetched; only the local copy could not be kept.
      {"Credits",
       {"credits"},
       "",
       true,
       "Could not save local manifest: ",
       Homes::kCredits,
       false,
       nullptr,
       {"credits"},
       "Ada Lovelace"},
      // A new package: the manifest cache cannot be rewritten (the scan goes on) and the new
      // executable cannot be cached, so nothing runs.
      {"PluginRunNewVersion",
       {"tool"},
       "",
       false,
       "failed to cache plugin binary: ",
       Homes::kBinary,
       true,
       [](Homes&, const std::string& home) {
         fs::copy_file(Homes::package("tool-v2.tplugin"), home + "/" + Homes::kPackage,
                       fs::copy_options::overwrite_existing);
       },
       {"tool"},
       "v2\n"},
      {"PluginListNewPackage",
       {"plugin", "list"},
       "",
       true,
       "other",
       Homes::kManifests,
       false,
       [](Homes&, const std::string& home) {
         fs::copy_file(Homes::package("other.tplugin"), home + "/.torvane/plugins/other.tplugin");
       },
       {"other"},
       "v1\n"},
  };
  return cases;
}

using SaveParam = std::tuple<size_t, Fault>;

class FaultySave : public OnSmallDisk, public ::testing::WithParamInterface<SaveParam> {};

TEST_P(FaultySave, ReportsTheFailureAndKeepsThePreviousFile) {
  const SaveCase& c = saveCases()[std::get<0>(GetParam())];
  const Fault fault = std::get<1>(GetParam());
  populate();
  if (HasFatalFailure()) return;
  if (c.prepare) c.prepare(*this, home_);
  std::vector<std::string> args = c.args;
  for (auto& a : args) {
    if (a == "IMPORT") a = disk_->path() + "/fresh.trove";
  }
  const TreeSnapshot before = SnapshotTree(home_);
  ASSERT_TRUE(before.count(c.target)) << names(before);
  if (fault == Fault::kDiskFillsMidWrite) {
    ASSERT_GT(before.at(c.target).size(), 2 * kPage);
    disk_->Fill(before.at(c.target).size() / 2);
  } else if (fault == Fault::kDiskFull) {
    disk_->Fill();
  } else {
    disk_->SetReadOnly(true);
  }

  auto r = torvane(args, c.input);

  disk_->SetReadOnly(false);
  disk_->Drain();
  const TreeSnapshot after = SnapshotTree(home_);
  if (c.succeeds) {
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.says)) << r.err;
  } else {
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << r.out;
    EXPECT_THAT(r.err, HasSubstr(faultText(fault))) << r.out;
  }
  EXPECT_TRUE(after.contains(c.target) && after.at(c.target) == before.at(c.target))
      << c.target << " changed or vanished";
  EXPECT_FALSE(anyTemporary(after)) << names(after);
  if (fault != Fault::kDiskFillsMidWrite) {
    // Nothing at all could be written: not even an empty file may be left behind.
    EXPECT_EQ(names(after), names(before));
    EXPECT_TRUE(after == before);
  }

  auto next = torvane(c.after);
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_THAT(next.out, HasSubstr(c.after_says)) << next.err;
}

std::vector<SaveParam> saveParams() {
  std::vector<SaveParam> out;
  for (size_t i = 0; i < saveCases().size(); ++i) {
    for (Fault f : {Fault::kDiskFull, Fault::kDiskFillsMidWrite, Fault::kReadOnly}) {
      if (f == Fault::kDiskFillsMidWrite && !saveCases()[i].big) continue;
      out.emplace_back(i, f);
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Saves, FaultySave, ::testing::ValuesIn(saveParams()),
                         [](const ::testing::TestParamInfo<SaveParam>& info) {
                           return saveCases()[std::get<0>(info.param)].name + "_" +
                                  faultName(std::get<1>(info.param));
                         });

// The first set-up writes the key, the database and the settings one after the other; the disk
// may give out before any of them. Whatever is left must not block the next attempt.
class FaultyInit : public OnSmallDisk, public ::testing::WithParamInterface<int> {};

TEST_P(FaultyInit, FailsClearlyAndCanBeRepeated) {
  const int pages_free = GetParam();
  if (pages_free < 0) {
    disk_->SetReadOnly(true);
  } else {
    disk_->Fill(static_cast<size_t>(pages_free) * kPage);
  }
  auto r = torvane({"secret", "init", "--method", "age"});
  disk_->SetReadOnly(false);
  disk_->Drain();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr(pages_free < 0 ? "Read-only file system" : "No space left"));
  EXPECT_FALSE(anyTemporary(SnapshotTree(home_))) << names(SnapshotTree(home_));

  ok({"secret", "init", "--method", "age"});
  ok({"secret", "set", "first", "--value", "one"});
  auto got = torvane({"secret", "get", "first"});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_THAT(got.out, HasSubstr("value: one"));
}

INSTANTIATE_TEST_SUITE_P(Init, FaultyInit, ::testing::Values(-1, 0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param < 0 ? std::string("ReadOnly")
                                                 : fmt::format("{}PagesFree", info.param);
                         });

// A reset on a disk that is full or fills up as it goes: it either finishes, with the old store
// whole in its backup, or says it failed and leaves the old store working; never a store that
// every command refuses.
class FaultyReset : public OnSmallDisk, public ::testing::WithParamInterface<int> {};

TEST_P(FaultyReset, FinishesOrLeavesTheOldStoreWorking) {
  ASSERT_NO_FATAL_FAILURE(ok({"secret", "init", "--method", "age"}));
  ASSERT_NO_FATAL_FAILURE(ok({"secret", "set", "keep", "--value", bigValue()}));
  disk_->Fill(static_cast<size_t>(GetParam()) * kPage);
  auto r = torvane({"secret", "reset", "--method", "age"}, "reset\n");
  disk_->Drain();
  std::string secrets = path(".torvane/secrets");
  EXPECT_FALSE(fs::exists(secrets + "/reset-in-progress"));
  if (r.status == 0) {
    EXPECT_THAT(torvane({"secret", "list"}).out, HasSubstr("No secrets found"));
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("No space left on device")) << r.out;
    EXPECT_THAT(r.err, ::testing::AnyOf(HasSubstr("nothing was changed"),
                                        HasSubstr("the old store was put back")))
        << r.err;
    auto get = torvane({"secret", "get", "keep", "--field", "value"});
    EXPECT_EQ(get.out, bigValue() + "\n") << get.err;
  }
  for (const auto& e : fs::directory_iterator(secrets)) {
    EXPECT_FALSE(e.path().string().ends_with(".partial")) << e.path();
  }
  EXPECT_FALSE(anyTemporary(SnapshotTree(home_))) << names(SnapshotTree(home_));
}

INSTANTIATE_TEST_SUITE_P(Reset, FaultyReset, ::testing::Values(0, 1, 3, 6, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return fmt::format("{}PagesFree", info.param);
                         });

// A file cut short (a crash of another program, a full disk elsewhere, a bad copy), read by the
// next command.
struct CutCase {
  std::string name;
  const char* file;
  int num, den;  // the first num/den of the file is kept
  std::vector<std::string> args;
  int status;
  std::string says;  // in the error, or in the output of a command that succeeds
  // Whether the command must leave the cut file as it found it (a store); a cache is repaired.
  bool kept;
};

const std::vector<CutCase>& cutCases() {
  static const std::vector<CutCase> cases = {
      {"SecretsEmpty",
       Homes::kDb,
       0,
       1,
       {"secret", "set", "x", "--value", "y"},
       1,
       "/.torvane/secrets/secrets.age is damaged: ",
       true},
      {"SecretsOneByte",
       Homes::kDb,
       1,
       16000,
       {"secret", "list"},
       1,
       "/.torvane/secrets/secrets.age is damaged: ",
       true},
      {"SecretsHalf",
       Homes::kDb,
       1,
       2,
       {"secret", "set", "x", "--value", "y"},
       1,
       "/.torvane/secrets/secrets.age is damaged: ",
       true},
      {"SecretsTailGone",
       Homes::kDb,
       99,
       100,
       {"secret", "get", "keep"},
       1,
       "/.torvane/secrets/secrets.age is damaged: ",
       true},
      {"IdentityHalf",
       Homes::kIdentity,
       1,
       2,
       {"secret", "set", "x", "--value", "y"},
       1,
       "failed to parse identities",
       true},
      {"SettingsHalf",
       Homes::kConfig,
       1,
       2,
       {"secret", "set", "x", "--value", "y"},
       1,
       "config",
       true},
      {"AliasesHalf",
       Homes::kAliases,
       1,
       2,
       {"alias", "set", "x", "jq ."},
       1,
       "failed to parse alias file",
       true},
      {"AliasesEmpty",
       Homes::kAliases,
       0,
       1,
       {"alias", "delete", "jq-pretty"},
       1,
       "empty .trove file",
       true},
      {"PackageHalf", Homes::kPackage, 1, 2, {"tool"}, 1, "unknown command", true},
      {"ManifestCacheHalf", Homes::kManifests, 1, 2, {"tool"}, 0, "v1\n", false},
      {"CachedBinaryHalf", Homes::kBinary, 1, 2, {"tool"}, 0, "v1\n", false},
      {"RegistryCacheCut",
       Homes::kRegistry,
       1,
       20,
       {"alias", "template", "show", "json-keys"},
       0,
       "json-keys",
       false},
      {"TemplateFileHalf",
       Homes::kTemplate,
       1,
       2,
       {"alias", "template", "install", "json-keys"},
       0,
       "installed successfully",
       false},
      {"CreditsCopyHalf", Homes::kCredits, 1, 2, {"credits"}, 0, "Ada Lovelace", false},
  };
  return cases;
}

class CutFile : public Homes, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    Homes::SetUp();
    home_ = dir_.path();
  }
  TempDir dir_;
};

TEST_P(CutFile, NextCommandReportsItOrRepairsTheCache) {
  const CutCase& c = cutCases()[GetParam()];
  populate();
  if (HasFatalFailure()) return;
  const std::string file = path(c.file);
  const std::string whole = ReadFileOrEmpty(file);
  const std::string cut = whole.substr(0, whole.size() * c.num / c.den);
  ASSERT_LT(cut.size(), whole.size());
  WriteFileOrDie(file, cut);

  auto r = torvane(c.args);
  if (c.status == 0) {
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.says)) << r.err;
  } else {
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << r.out;
  }
  const TreeSnapshot after = SnapshotTree(home_);
  EXPECT_FALSE(anyTemporary(after)) << names(after);
  if (c.kept) {
    // Nothing was stored over the damaged file.
    EXPECT_TRUE(after.contains(c.file) && after.at(c.file) == cut);
  } else {
    // The cache was rebuilt: the same bytes again, or a new document that parses.
    std::string now = ReadFileOrEmpty(file);
    if (now != whole) {
      EXPECT_GT(now.size(), cut.size()) << "cache not repaired";
      EXPECT_TRUE(file.ends_with(".json")) << "cache rebuilt with other bytes";
      EXPECT_EQ(torvane::testing::Run({kSystemPython, "-m", "json.tool", file}).status, 0) << now;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CutFile, ::testing::Range<size_t>(0, cutCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return cutCases()[info.param].name;
                         });

// Several runs of the same command at once.
class Concurrent : public Homes {
 protected:
  void SetUp() override {
    Homes::SetUp();
    home_ = dir_.path();
  }
  // Runs `count` commands at once, each made by `args_of(i)` and given `input_of(i)` on its
  // standard input; gives their results.
  std::vector<RunResult> together(int count,
                                  const std::function<std::vector<std::string>(int)>& args_of,
                                  const std::function<std::string(int)>& input_of = nullptr) {
    std::vector<RunResult> results(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    threads.reserve(results.size());
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        results[static_cast<size_t>(i)] = torvane(args_of(i), input_of ? input_of(i) : "");
      });
    }
    for (auto& t : threads) t.join();
    return results;
  }
  // Waits until a scan trusts the stamps of `rel` files: none changed for the settle time.
  // Earlier, each scan records no stamps and a later one may add them.
  void waitUntilSettled(const std::vector<std::string>& rel) {
    for (const auto& file : rel) {
      struct stat st {};
      ASSERT_EQ(::stat(path(file).c_str(), &st), 0) << file;
      const std::chrono::sys_time<std::chrono::nanoseconds> changed{
          std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)};
      std::this_thread::sleep_until(changed + plugins::kStampSettleTime +
                                    std::chrono::milliseconds(50));
    }
  }
  void expectAllSucceeded(const std::vector<RunResult>& results) {
    for (size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].status, 0) << "run " << i << ": " << results[i].out << results[i].err;
    }
  }
  TempDir dir_;
};

// Runs that change the alias store at once take turns: none loses another's change.
TEST_F(Concurrent, AliasChangesAreAllKept) {
  ok({"alias", "import", importFile()});
  for (int round = 0; round < 3; ++round) {
    auto results = together(6, [round](int i) {
      if (i == 0)
        return std::vector<std::string>{"alias", "delete", fmt::format("bulk-{:02}", round)};
      return std::vector<std::string>{"alias", "set", fmt::format("a{}-{}", round, i), "jq ."};
    });
    expectAllSucceeded(results);
  }
  auto list = torvane({"alias", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("Configured aliases (52):"));
  for (int round = 0; round < 3; ++round) {
    EXPECT_THAT(list.out, Not(HasSubstr(fmt::format("bulk-{:02} ", round))));
    for (int i = 1; i < 6; ++i) EXPECT_THAT(list.out, HasSubstr(fmt::format("a{}-{} ", round, i)));
  }
  EXPECT_FALSE(anyTemporary(SnapshotTree(home_)));
}

// Runs that change the secrets store at once take turns: every one succeeds and none loses
// another's change, while readers go on beside them.
TEST_F(Concurrent, SecretChangesAreAllKept) {
  ok({"secret", "init", "--method", "age"});
  ok({"secret", "set", "keep", "--value", "kept"});
  ok({"secret", "set", "gone", "--value", "soon"});
  constexpr int kRuns = 20;  // 16 sets, a delete, a tag and two reads
  auto results = together(
      kRuns,
      [](int i) -> std::vector<std::string> {
        if (i == 16) return {"secret", "delete", "gone"};
        if (i == 17) return {"secret", "tag", "keep", "t1,t2"};
        if (i == 18) return {"secret", "get", "keep", "--field", "value"};
        if (i == 19) return {"secret", "list"};
        return {"secret", "set", fmt::format("s{:02}", i), "--value", fmt::format("v{}", i)};
      },
      [](int i) { return i == 16 ? std::string("y\n") : std::string(); });
  expectAllSucceeded(results);
  EXPECT_EQ(results[18].out, "kept\n");
  auto plain = torvane::testing::Run({"/usr/bin/age", "-d", "-i", path(kIdentity), path(kDb)});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (int i = 0; i < 16; ++i) {
    EXPECT_THAT(plain.out, HasSubstr(fmt::format("\"s{:02}\": {{", i))) << i << " was lost";
    EXPECT_THAT(plain.out, HasSubstr(fmt::format("\"value\": \"v{}\"", i)));
  }
  EXPECT_THAT(plain.out, HasSubstr("\"t2\""));
  EXPECT_THAT(plain.out, Not(HasSubstr("\"gone\"")));
  EXPECT_FALSE(anyTemporary(SnapshotTree(home_))) << names(SnapshotTree(home_));
}

// Every kind of change at once, several on the same secrets: a tag beside a set or a generate
// of the secret it tags must keep both (neither writes back a version read before the other's
// change), and deletes, sets and generates of other names go on meanwhile.
TEST_F(Concurrent, EveryKindOfChangeKeepsTheOthers) {
  ok({"secret", "init", "--method", "age"});
  constexpr int kPairs = 6;  // k<i> is tagged and set, g<i> tagged and generated anew
  for (int i = 0; i < kPairs; ++i) {
    ok({"secret", "set", fmt::format("k{}", i), "--value", "old"});
    ok({"secret", "set", fmt::format("g{}", i), "--value", "old"});
    ok({"secret", "set", fmt::format("d{}", i), "--value", "old"});
  }
  // Per pair i: tag k<i>, set k<i>, tag g<i>, generate g<i> --force, delete d<i>, generate n<i>.
  constexpr int kKinds = 6;
  auto results = together(kPairs * kKinds, [](int run) -> std::vector<std::string> {
    const int i = run / kKinds;
    switch (run % kKinds) {
      case 0:
        return {"secret", "tag", fmt::format("k{}", i), fmt::format("t{}", i)};
      case 1:
        return {"secret", "set", fmt::format("k{}", i), "--value", fmt::format("v{}", i)};
      case 2:
        return {"secret", "tag", fmt::format("g{}", i), fmt::format("u{}", i)};
      case 3:
        return {"secret", "generate", fmt::format("g{}", i), "--force", "--show"};
      case 4:
        return {"secret", "delete", fmt::format("d{}", i), "--yes"};
      default:
        return {"secret", "generate", fmt::format("n{}", i), "--show"};
    }
  });
  expectAllSucceeded(results);
  // The password a generate printed last.
  auto generated = [&](int run) {
    std::string out = results[static_cast<size_t>(run)].out;
    if (!out.empty()) out.pop_back();
    return out.substr(out.rfind('\n') + 1);
  };
  auto value = [&](const std::string& name) {
    auto r = torvane({"secret", "get", name, "--field", "value"});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return r.out;
  };
  for (int i = 0; i < kPairs; ++i) {
    const std::string k = fmt::format("k{}", i);
    const std::string g = fmt::format("g{}", i);
    EXPECT_EQ(value(k), fmt::format("v{}\n", i)) << "the set of " << k << " was lost";
    EXPECT_EQ(value(g), generated(i * kKinds + 3) + "\n") << "the generate of " << g << " was lost";
    EXPECT_EQ(value(fmt::format("n{}", i)), generated(i * kKinds + 5) + "\n");
    // The tag, the read above and this one: the tag counted its access on the latest version.
    for (const auto& [name, tag] :
         {std::pair{k, fmt::format("t{}", i)}, {g, fmt::format("u{}", i)}}) {
      auto shown = torvane({"secret", "get", name});
      EXPECT_THAT(shown.out, HasSubstr("  Tags: " + tag + "\n"))
          << "the tag of " << name << " was lost";
      EXPECT_THAT(shown.out, HasSubstr("  Accessed: 3 times\n")) << name;
    }
    auto gone = torvane({"secret", "get", fmt::format("d{}", i)});
    EXPECT_THAT(gone.err, HasSubstr("secret not found")) << "d" << i << " came back";
  }
  EXPECT_FALSE(anyTemporary(SnapshotTree(home_))) << names(SnapshotTree(home_));
}

// A file system without locks (strace makes every flock fail with ENOLCK): every store is
// still saved, whole, and each run says once that it went unlocked.
TEST_F(Concurrent, WithoutLocksEverySaveStillWorks) {
  RunOptions o;
  o.through = {
      "/usr/bin/strace",          "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
      "inject=flock:error=ENOLCK"};
  const std::string warning = "cannot lock files";
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"secret", "init", "--method", "age"},
                                             {"secret", "set", "api", "--value", "sk-1"},
                                             {"secret", "tag", "api", "ci"},
                                             {"alias", "set", "jq-pretty", "jq -C ."},
                                             {"alias", "delete", "jq-pretty"}}) {
    auto r = RunTorvane(home_, args, o);
    EXPECT_EQ(r.status, 0) << args[0] << " " << args[1] << ": " << r.err;
    size_t first = r.err.find(warning);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos) << r.err;
  }
  auto got = torvane({"secret", "get", "api"});
  EXPECT_THAT(got.out, HasSubstr("Tags: ci")) << got.err;
  EXPECT_THAT(got.err, Not(HasSubstr(warning)));
  EXPECT_FALSE(anyTemporary(SnapshotTree(home_))) << names(SnapshotTree(home_));
}

// Two first set-ups at once: one wins, and the key on disk opens the database on disk.
TEST_F(Concurrent, InitsAgreeOnOneKey) {
  for (int round = 0; round < 5; ++round) {
    TempDir fresh;
    home_ = fresh.path();
    auto results = together(3, [](int) {
      return std::vector<std::string>{"secret", "init", "--method", "age"};
    });
    int succeeded = 0;
    for (const auto& r : results) {
      if (r.status == 0) {
        ++succeeded;
      } else {
        EXPECT_THAT(r.err, HasSubstr("already initialized")) << r.out;
      }
    }
    EXPECT_GE(succeeded, 1);
    auto set = torvane({"secret", "set", "x", "--value", "y"});
    EXPECT_EQ(set.status, 0) << "round " << round << ": " << set.err;
  }
  home_ = dir_.path();
}

TEST_F(Concurrent, PluginRunsAfterAnUpdateAgreeOnTheCaches) {
  fs::create_directories(path(".torvane/plugins"));
  fs::copy_file(package("tool-v1.tplugin"), path(kPackage));
  ok({"tool"});
  fs::copy_file(package("tool-v2.tplugin"), path(kPackage), fs::copy_options::overwrite_existing);
  fs::copy_file(package("other.tplugin"), path(".torvane/plugins/other.tplugin"));
  waitUntilSettled({kPackage, ".torvane/plugins/other.tplugin"});
  auto results =
      together(6, [](int i) { return std::vector<std::string>{i % 2 ? "tool" : "other"}; });
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].status, 0) << results[i].err;
    EXPECT_EQ(results[i].out, i % 2 ? "v2\n" : "v1\n") << results[i].err;
  }
  // A scan now finds both packages in the cache, with their stamps, and leaves it alone.
  std::string cache = ReadFileOrEmpty(path(kManifests));
  EXPECT_THAT(cache, HasSubstr("\"tool\""));
  EXPECT_THAT(cache, HasSubstr("\"other\""));
  size_t stamps = 0;
  for (size_t at = 0; (at = cache.find("\"file_stamp\"", at)) != std::string::npos; ++at) ++stamps;
  EXPECT_EQ(stamps, 2u) << cache;
  ok({"plugin", "list"});
  EXPECT_EQ(ReadFileOrEmpty(path(kManifests)), cache);
  EXPECT_FALSE(anyTemporary(SnapshotTree(home_)));
}

// Changes that touch several files or several entries, with a fault at each of their write
// steps (support/step_fault.hpp). Each row prepares a home and names a command and the files it
// changes; after the fault those files must be as they were before the command or as a clean
// run leaves them, never anything in between, and the next command must read them.
struct StepCase {
  std::string name;
  std::function<void(const std::string& home)> prepare;
  std::vector<std::string> command;
  std::vector<std::string> watched;     // relative to the home
  std::vector<std::string> next_check;  // a command that must succeed afterwards
};

std::string bulkAliases(int from, int to, const std::string& command) {
  std::string text = "[alias]\n";
  for (int i = from; i < to; ++i) {
    text += fmt::format(
        "[alias.step-{0:02}]\nshort = 's{0:02}'\ndescription = 'step {0}'\ncommand = '{1}'\n"
        "args = ['.']\nparams = []\nusage = 'step-{0:02}'\n",
        i, command);
  }
  return text;
}

const std::vector<StepCase>& stepCases() {
  static const std::vector<StepCase> cases = {
      // Five aliases, two of which replace stored ones.
      {"AliasImport",
       [](const std::string& home) {
         WriteFileOrDie(home + "/old.trove", bulkAliases(0, 3, "jq"));
         WriteFileOrDie(home + "/new.trove", bulkAliases(1, 6, "yq"));
         auto r = RunTorvane(home, {"alias", "import", home + "/old.trove"});
         ASSERT_EQ(r.status, 0) << r.err;
       },
       {"alias", "import", "new.trove"},
       {".torvane/scripts/aliases.trove"},
       {"alias", "list"}},
  };
  return cases;
}

using FileStates = std::map<std::string, std::optional<std::string>>;

FileStates watchedState(const std::string& home, const std::vector<std::string>& watched) {
  FileStates out;
  for (const auto& rel : watched) {
    std::string p = home + "/" + rel;
    out[rel] = fs::exists(p) ? std::optional(ReadFileOrEmpty(p)) : std::nullopt;
  }
  return out;
}

class FaultAtEachStep : public ::testing::TestWithParam<std::tuple<size_t, StepFault>> {};

TEST_P(FaultAtEachStep, LeavesTheBeforeOrTheAfterState) {
  const StepCase& c = stepCases()[std::get<0>(GetParam())];
  const StepFault fault = std::get<1>(GetParam());
  RunOptions in_home;
  // The state a clean run leaves, and the steps it takes to get there.
  TempDir clean;
  in_home.cwd = clean.path();
  ASSERT_NO_FATAL_FAILURE(c.prepare(clean.path()));
  const FileStates before = watchedState(clean.path(), c.watched);
  const auto steps = TraceWriteSteps(clean.path(), c.command, in_home);
  const FileStates after = watchedState(clean.path(), c.watched);
  ASSERT_NE(before, after) << "the command changes nothing";
  ASSERT_FALSE(steps.empty());
  for (const auto& step : steps) {
    TempDir dir;
    in_home.cwd = dir.path();
    ASSERT_NO_FATAL_FAILURE(c.prepare(dir.path()));
    auto r = RunWithStepFault(dir.path(), c.command, step, fault, in_home);
    SCOPED_TRACE(fmt::format("{} at {} (call {} of {}): status {}\n{}{}", StepFaultName(fault),
                             step.call, step.occurrence, step.syscall, r.status, r.out, r.err));
    const FileStates now = watchedState(dir.path(), c.watched);
    EXPECT_TRUE(now == before || now == after) << "a state in between";
    if (fault == StepFault::kKill) {
      EXPECT_EQ(r.status, 128 + 9);
    } else if (r.status == 0) {
      EXPECT_EQ(now, after) << "success reported, but the change is not there";
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_THAT(r.err, HasSubstr("Input/output error"));
      EXPECT_FALSE(anyTemporary(SnapshotTree(dir.path()))) << names(SnapshotTree(dir.path()));
    }
    auto next = RunTorvane(dir.path(), c.next_check, in_home);
    EXPECT_EQ(next.status, 0) << next.out << next.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, FaultAtEachStep,
                         ::testing::Combine(::testing::Range<size_t>(0, stepCases().size()),
                                            ::testing::Values(StepFault::kKill, StepFault::kError)),
                         [](const auto& info) {
                           return stepCases()[std::get<0>(info.param)].name + "_" +
                                  StepFaultName(std::get<1>(info.param));
                         });

// A store holding "keep" (value "kept"), never read yet.
void secretStore(const std::string& home) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"secret", "init", "--method", "age"},
        std::vector<std::string>{"secret", "set", "keep", "--value", "kept"}}) {
    auto r = RunTorvane(home, args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
}

// Every change of the store makes its rename durable by syncing the directory right after it; a
// save that only records an access leaves that flush out (a crash may then lose the count alone).
TEST(SecretSaves, SyncTheDirectoryAfterTheRenameUnlessOnlyAnAccessIsRecorded) {
  struct Case {
    std::vector<std::string> command;
    bool syncs_directory;
  };
  const std::vector<Case> cases = {
      {{"secret", "set", "keep", "--value", "changed"}, true},
      {{"secret", "set", "other", "--value", "new"}, true},
      {{"secret", "delete", "keep", "--yes"}, true},
      {{"secret", "tag", "keep", "a,b"}, true},
      {{"secret", "get", "keep"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.command, " ")));
    TempDir home;
    ASSERT_NO_FATAL_FAILURE(secretStore(home.path()));
    const auto steps = TraceWriteSteps(home.path(), c.command);
    auto rename = std::find_if(steps.begin(), steps.end(), [](const WriteStep& s) {
      return s.syscall.starts_with("rename") && s.call.find("secrets.age.tmp") != std::string::npos;
    });
    ASSERT_NE(rename, steps.end()) << "the database is not replaced";
    std::string calls;
    for (const auto& s : steps) calls += s.call + "\n";
    const bool synced = std::any_of(rename + 1, steps.end(), [](const WriteStep& s) {
      return s.syscall == "fsync" || s.syscall == "fdatasync";
    });
    EXPECT_EQ(synced, c.syncs_directory) << calls;
    // The new file itself is flushed before it takes the old one's place, whatever the save.
    EXPECT_TRUE(std::any_of(steps.begin(), rename, [](const WriteStep& s) {
      return s.syscall == "fsync" || s.syscall == "fdatasync";
    })) << calls;
  }
}

// A run stopped at each write step of a save (encryption makes every file differ, so the state is
// judged by what the next read shows): the database still opens, holding the old or the new
// version whole.
TEST(SecretSaves, KilledAtEachStepLeaveTheOldOrTheNewDatabase) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> outcomes;  // what the next `secret get keep` may show
    // Killed at the last step (the directory's sync after the rename), the new version is in
    // place; an access-only save ends with the rename, and a kill there keeps the old one.
    size_t outcomes_reached;
  };
  const std::vector<Case> cases = {
      // The count shown includes the read that shows it.
      {{"secret", "get", "keep"}, {"Accessed: 1 times", "Accessed: 2 times"}, 1},
      {{"secret", "set", "keep", "--value", "changed"}, {"value: kept", "value: changed"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.command, " ")));
    TempDir clean;
    ASSERT_NO_FATAL_FAILURE(secretStore(clean.path()));
    const auto steps = TraceWriteSteps(clean.path(), c.command);
    ASSERT_FALSE(steps.empty());
    std::set<std::string> seen;
    for (const auto& step : steps) {
      TempDir home;
      ASSERT_NO_FATAL_FAILURE(secretStore(home.path()));
      auto r = RunWithStepFault(home.path(), c.command, step, StepFault::kKill);
      SCOPED_TRACE(fmt::format("killed at {}: status {}\n{}{}", step.call, r.status, r.out, r.err));
      EXPECT_EQ(r.status, 128 + 9);
      auto next = RunTorvane(home.path(), {"secret", "get", "keep"});
      ASSERT_EQ(next.status, 0) << next.out << next.err;
      auto shown = std::find_if(c.outcomes.begin(), c.outcomes.end(), [&](const std::string& o) {
        return next.out.find(o) != std::string::npos;
      });
      ASSERT_NE(shown, c.outcomes.end()) << next.out;
      seen.insert(*shown);
    }
    EXPECT_EQ(seen.size(), c.outcomes_reached);
  }
}

// A reset stopped at each of its write steps. Unlike the changes above it may stop between its
// old and its new state, and must then say so: either the old store still opens, or a whole
// backup of it does and every secret command names that backup; a stopped reset can be
// finished or undone, and the old secret comes back.
class ResetAtEachStep : public Homes, public ::testing::WithParamInterface<StepFault> {
 protected:
  const std::vector<std::string> kReset = {"secret", "reset", "--method", "age"};

  void prepare() {
    ASSERT_NO_FATAL_FAILURE(ok({"secret", "init", "--method", "age"}));
    ASSERT_NO_FATAL_FAILURE(ok({"secret", "set", "keep", "--value", "kept value"}));
  }
  RunOptions answered() const {
    RunOptions o;
    o.stdin_data = "reset\n";
    return o;
  }
  // The backups in the secrets directory that hold the old database with the key opening it.
  std::vector<std::string> wholeBackups() const {
    std::vector<std::string> out;
    std::string secrets = path(".torvane/secrets");
    if (!fs::exists(secrets)) return out;
    for (const auto& e : fs::directory_iterator(secrets)) {
      std::string b = e.path().string();
      if (!e.is_directory() || !e.path().filename().string().starts_with("backup-") ||
          b.ends_with(".partial")) {
        continue;
      }
      auto plain = torvane::testing::Run(
          {"/usr/bin/age", "-d", "-i", b + "/identity.txt", b + "/secrets.age"});
      if (plain.status == 0 && plain.out.find("kept value") != std::string::npos) {
        out.push_back(b);
      }
    }
    return out;
  }
  void checkStopped(const RunResult& faulted, StepFault fault, int nth);
};

void ResetAtEachStep::checkStopped(const RunResult& faulted, StepFault fault, int nth) {
  const std::string marker = path(".torvane/secrets/reset-in-progress");
  auto list = torvane({"secret", "list"});
  bool old_opens = list.status == 0 && list.out.find("keep") != std::string::npos;
  std::vector<std::string> whole = wholeBackups();
  ASSERT_TRUE(old_opens || !whole.empty()) << "the old secret is lost\n" << list.out << list.err;
  EXPECT_THAT(list.err, Not(HasSubstr("failed to decrypt")));
  if (fs::exists(marker)) {
    // Stopped half-way: every secret command names the backup that holds the old store.
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(list.status, 1);
    EXPECT_THAT(list.err,
                HasSubstr("a secret reset did not finish: the old store is kept whole in " +
                          path(".torvane/secrets/backup-")));
    EXPECT_THAT(list.err, HasSubstr("--undo"));
    EXPECT_THAT(torvane({"secret", "get", "keep"}).err, HasSubstr("a secret reset did not finish"));
    if (nth % 2 == 0) {
      ok({"secret", "reset", "--undo"});
      auto back = torvane({"secret", "get", "keep", "--field", "value"});
      EXPECT_EQ(back.out, "kept value\n") << back.err;
    } else {
      auto resumed = torvane(kReset, "reset\n");
      EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
      EXPECT_THAT(resumed.out, HasSubstr("Finishing the reset that did not finish"));
      EXPECT_THAT(torvane({"secret", "list"}).out, HasSubstr("No secrets found"));
    }
    EXPECT_FALSE(fs::exists(marker));
    return;
  }
  if (old_opens) {
    // Nothing happened, or it was put back: the run did not claim success.
    EXPECT_NE(faulted.status, 0) << "a reset that changed nothing reported success\n"
                                 << faulted.out;
    EXPECT_EQ(torvane({"secret", "get", "keep", "--field", "value"}).out, "kept value\n");
  } else {
    // Done: a new, empty store, and the old one whole in a backup.
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr("No secrets found"));
    if (fault == StepFault::kError) {
      EXPECT_EQ(faulted.status, 0) << faulted.err;
    }
  }
  if (fault == StepFault::kError) {
    EXPECT_FALSE(anyTemporary(SnapshotTree(path(".torvane"))))
        << names(SnapshotTree(path(".torvane")));
  }
}

TEST_P(ResetAtEachStep, NothingIsLostAndTheStateIsReportedTruly) {
  const StepFault fault = GetParam();
  TempDir clean;
  home_ = clean.path();
  ASSERT_NO_FATAL_FAILURE(prepare());
  const auto steps = TraceWriteSteps(home_, kReset, answered());
  ASSERT_FALSE(steps.empty());
  size_t failed = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(fmt::format("{} at {} (call {} of {})", StepFaultName(fault), step.call,
                             step.occurrence, step.syscall));
    TempDir dir;
    home_ = dir.path();
    ASSERT_NO_FATAL_FAILURE(prepare());
    auto faulted = RunWithStepFault(home_, kReset, step, fault, answered());
    if (fault == StepFault::kKill) {
      EXPECT_EQ(faulted.status, 128 + 9) << faulted.out << faulted.err;
    } else if (faulted.status != 0) {
      EXPECT_EQ(faulted.status, 1) << faulted.out << faulted.err;
      EXPECT_THAT(faulted.err, HasSubstr("Input/output error")) << faulted.out;
    }
    if (faulted.status != 0) ++failed;
    ASSERT_NO_FATAL_FAILURE(checkStopped(faulted, fault, step.occurrence));
  }
  // Only a few steps are best effort (syncing a directory after its last change).
  EXPECT_GT(failed, steps.size() * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Reset, ResetAtEachStep,
                         ::testing::Values(StepFault::kKill, StepFault::kError),
                         [](const auto& info) { return std::string(StepFaultName(info.param)); });

}  // namespace
}  // namespace torvane::testing
