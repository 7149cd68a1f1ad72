// The program's whole command tree run in-process, its output and error streams captured, under
// a temporary HOME.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_fixture.hpp"
#include "cmd/root.hpp"
#include "support/process.hpp"
#include "ui/style.hpp"

namespace torvane::cmd::testing {

// What one run of the command tree left: its result and the text of its two streams. The
// program prints a failure's message once more after the stream's "Error: " report; here it
// is `message`.
struct Outcome {
  bool ok = false;
  std::string message;
  std::string out;
  std::string err;
};

// Each test gets a fresh HOME and none of the variables that change what commands print; the
// environment is put back afterwards.
class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    useHome(home_.path());
    for (const char* name : {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "TORVANE_MASTER_PASSWORD",
                             "TORVANE_REGISTRY_URL", "TORVANE_CREDITS_URL", "GOOS"}) {
      save(name);
      ::unsetenv(name);
    }
    // What the program detects when its output is not a terminal.
    ui::SetOutputProfile(ui::ColorProfile::Ascii);
  }
  ~CommandTest() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

  // Runs `torvane <args>` through a fresh command tree.
  Outcome run(const cli::Args& args) {
    auto root = NewRootCommand();
    cli::testing::Capture out;
    cli::testing::Capture err;
    root->SetOut(out.file());
    root->SetErr(err.file());
    auto st = root->Execute(args);
    Outcome o{.ok = static_cast<bool>(st), .out = out.Text(), .err = err.Text()};
    if (!st) o.message = st.error().Message();
    return o;
  }

  // Runs the whole program as `torvane <args>`: its fast paths, dispatch, and the entry point's
  // own reports, with the exit status it would end with.
  struct ProgramOutcome {
    int status = -1;
    std::string out;
    std::string err;
  };
  ProgramOutcome runProgram(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"torvane"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    cli::testing::Capture out;
    cli::testing::Capture err;
    int status = Execute(static_cast<int>(words.size()), argv.data(), out.file(), err.file());
    return {status, out.Text(), err.Text()};
  }

  // Later runs see `home` as the user's home directory.
  void useHome(const std::string& home) {
    save("HOME");
    ::setenv("HOME", home.c_str(), 1);
  }

  torvane::testing::TempDir home_;

 private:
  void save(const char* name) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace torvane::cmd::testing
