#include "core/data_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace torvane::data_dir {
namespace {

TEST(DataDir, PathsUnderTheHomeDirectory) {
  struct Case {
    std::string home;
    std::string (*path)(std::string_view home);
    std::string want;
  };
  const Case cases[] = {
      {"/home/ann", Root, "/home/ann/.torvane"},
      {"/home/ann", PluginsDir, "/home/ann/.torvane/plugins"},
      {"/home/ann", ScriptsDir, "/home/ann/.torvane/scripts"},
      {"/home/ann", CacheDir, "/home/ann/.torvane/cache"},
      {"/home/ann", BinariesDir, "/home/ann/.torvane/cache/binaries"},
      {"/home/ann", SecretsDir, "/home/ann/.torvane/secrets"},
      {"/home/ann", ConfigFile, "/home/ann/.torvane/config.toml"},
      // A home written with a final "/" gets no second one; the root directory is a home too.
      {"/home/ann/", PluginsDir, "/home/ann/.torvane/plugins"},
      {"/", BinariesDir, "/.torvane/cache/binaries"},
      // An unknown home leaves the paths relative to the working directory.
      {"", Root, ".torvane"},
      {"", PluginsDir, ".torvane/plugins"},
      {"", BinariesDir, ".torvane/cache/binaries"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path(c.home), c.want) << "home " << c.home;
}

}  // namespace
}  // namespace torvane::data_dir
