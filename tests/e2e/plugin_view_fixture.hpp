// Packages for the plugin view tests: one tiny executable that reports how it was run, packed
// under any name with the test signing key.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.hpp"

namespace torvane::testing {

class PluginPackages {
 public:
  // Compiles the executable once per test suite.
  static void Build() {
    dir_ = new TempDir();
    WriteFileOrDie((*dir_) / "say.c", R"(
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
  const char* base = strrchr(argv[0], '/');
  printf("PLUGIN-RAN %s", base ? base + 1 : argv[0]);
  for (int i = 1; i < argc; i++) printf(" [%s]", argv[i]);
  printf("\n");
  return 0;
}
)");
    auto r = testing::Run({"/usr/bin/cc", "-O1", "-o", (*dir_) / "say", (*dir_) / "say.c"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void Release() {
    delete dir_;
    dir_ = nullptr;
  }

  struct Meta {
    std::string version = "1.0.0";
    std::string author = "Tests";
    std::string description;
    bool core = false;
    std::string created_at = "2025-03-07T10:00:00Z";
    std::string command_description;  // "runs <name>" when empty
  };
  // Installs plugin `name` (one command of the same name) into `<home>/.torvane/plugins`.
  static void Install(const std::string& home, const std::string& name, const Meta& meta) {
    ASSERT_EQ(testing::Run({"/bin/mkdir", "-p", home + "/.torvane/plugins"}).status, 0);
    const std::string command =
        name + ":" + (meta.command_description.empty() ? "runs " + name : meta.command_description);
    std::vector<std::string> argv = {std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin",
                                     "pack",
                                     "-k",
                                     TORVANE_SIGNING_KEY,
                                     "-o",
                                     home + "/.torvane/plugins/" + name + ".tplugin",
                                     "--name",
                                     name,
                                     "--version",
                                     meta.version,
                                     "--author",
                                     meta.author,
                                     "--description",
                                     meta.description,
                                     "--created-at",
                                     meta.created_at,
                                     "--platform",
                                     "linux-amd64=" + (*dir_) / "say",
                                     "--command",
                                     command};
    if (meta.core) argv.push_back("--core");
    auto r = testing::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
  }

 private:
  static inline TempDir* dir_ = nullptr;
};

}  // namespace torvane::testing
