// Packages for the plugin view tests: one tiny executable that reports how it was run, packed
// under any name with the test signing key.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_fixture.hpp"
#include "plugins/datetime.hpp"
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
    // The executable packed; the compiled reporter when empty. Views that never run a plugin
    // take a few bytes, so that hundreds of packages stay cheap to sign and scan.
    std::string executable;
  };
  // Installs plugin `name` (one command of the same name) into `<home>/.torvane/plugins`. Made
  // with the packaging tool's library rather than its command, which refuses the hostile
  // manifests some tests need: torvane must still show those safely.
  static void Install(const std::string& home, const std::string& name, const Meta& meta) {
    ASSERT_EQ(testing::Run({"/bin/mkdir", "-p", home + "/.torvane/plugins"}).status, 0);
    plugins::PluginManifest m = SampleManifest(name);
    m.version = meta.version;
    m.author = meta.author;
    m.description = meta.description;
    m.is_core = meta.core;
    auto created = plugins::ParseRFC3339(meta.created_at);
    ASSERT_TRUE(created);
    m.created_at = *created;
    m.build_info = {};
    m.commands = std::vector<plugins::Command>{
        {name,
         meta.command_description.empty() ? "runs " + name : meta.command_description,
         "",
         {}}};
    std::string exe = meta.executable.empty() ? ReadFileOrEmpty((*dir_) / "say") : meta.executable;
    std::string text = MultiPlatformPackage({{"linux-amd64", exe}}, m);
    WriteFileOrDie(home + "/.torvane/plugins/" + name + ".tplugin", text);
  }

 private:
  static inline TempDir* dir_ = nullptr;
};

}  // namespace torvane::testing
