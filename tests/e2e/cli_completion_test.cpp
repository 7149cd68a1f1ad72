// Shell completion end to end: the generated scripts loaded into real bash, zsh and fish,
// asking the built program for candidates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/process.hpp"

namespace torvane::testing {
namespace {

class CliCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripts call the program by the name the user typed: put it on PATH.
    std::filesystem::create_directory(bin_dir());
    std::filesystem::create_symlink(TorvaneBin(), bin_dir() + "/torvane");
  }
  std::string bin_dir() const { return home_ / "bin"; }

  RunResult shell(std::vector<std::string> argv) {
    if (argv[0] == "torvane") argv[0] = bin_dir() + "/torvane";
    RunOptions o;
    o.env["HOME"] = home_.path();
    o.env["PATH"] = bin_dir() + ":/usr/bin:/bin";
    o.unset_env = {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE"};
    o.cwd = home_.path();
    return torvane::testing::Run(argv, o);
  }

  // Calls the function bash registered for `torvane` on the command line `line` (the
  // cursor at its end) and returns COMPREPLY, one entry per line.
  RunResult bashComplete(const std::string& line) {
    std::string script =
        "source <(torvane completion bash) || exit 3\n"
        "fn=$(complete -p torvane | sed -E 's/.* -F ([^ ]+) .*/\\1/')\n"
        "COMP_LINE='" +
        line +
        "'\n"
        "COMP_POINT=${#COMP_LINE}\n"
        "read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
        "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
        "\"$fn\" torvane \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    return shell({"/bin/bash", "--norc", "--noprofile", "-c", script});
  }

  TempDir home_;
};

TEST_F(CliCompletion, BashCompletesCommandsSubcommandsAndFlags) {
  struct Case {
    std::string line;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {"torvane al", "alias\n"},
           {"torvane comp", "completion\n"},
           {"torvane completion ", "bash\nfish\npowershell\nzsh\n"},
           {"torvane completion z", "zsh\n"},
           {"torvane completion bash --no", "--no-descriptions\n"},
           {"torvane --vers", "--version\n"},
           {"torvane help compl", "completion\n"},
           {"torvane zzz", "\n"},
       }) {
    auto r = bashComplete(c.line);
    EXPECT_EQ(r.status, 0) << c.line << r.err;
    EXPECT_EQ(r.out, c.want) << c.line;
    EXPECT_EQ(r.err, "") << c.line;
  }
}

TEST_F(CliCompletion, BashFallsBackToFileNamesWhenTheProgramHasNoCandidates) {
  WriteFileOrDie(home_ / "notes.txt", "x");
  auto r = bashComplete("torvane nosuch not");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "notes.txt\n");
}

TEST_F(CliCompletion, FishLoadsAndCompletes) {
  auto r = shell(
      {"/usr/bin/fish", "--no-config", "-c",
       "torvane completion fish | source; and complete -C'torvane al'; "
       "and complete -C'torvane completion '; and complete -C'torvane completion fish --no'"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "alias\tManage command aliases\n"
            "bash\tGenerate the autocompletion script for bash\n"
            "fish\tGenerate the autocompletion script for fish\n"
            "powershell\tGenerate the autocompletion script for powershell\n"
            "zsh\tGenerate the autocompletion script for zsh\n"
            "--no-descriptions\tdisable completion descriptions\n");
}

TEST_F(CliCompletion, ZshLoadsAndRegisters) {
  // compdef stands in for the completion system here (compinit is slow to start); the
  // interactive test below runs the real one.
  auto r = shell({"/usr/bin/zsh", "-f", "-c",
                  "compdef() { print -r -- \"compdef $*\"; }; source <(torvane completion zsh) && "
                  "whence -w _torvane"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "compdef _torvane torvane\n_torvane: function\n");
}

TEST_F(CliCompletion, PluginCommandsCompleteButNothingAfterThem) {
  std::string plugins = home_ / ".torvane/plugins";
  std::filesystem::create_directories(plugins);
  auto packed =
      torvane::testing::Run({std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin", "pack",
                             "-k", TORVANE_SIGNING_KEY, "-o", plugins + "/jqx.tplugin", "--name",
                             "jqx", "--version", "1.0.0", "--author", "Tests", "--platform",
                             "linux-amd64=/bin/true", "--command", "jqtool:Query JSON"});
  ASSERT_EQ(packed.status, 0) << packed.err;

  auto direct = shell({"torvane", "__complete", "jq"});
  EXPECT_EQ(direct.status, 0) << direct.err;
  EXPECT_EQ(direct.out, "jqtool\tQuery JSON\n:4\n");
  for (const auto& [line, want] : std::vector<std::pair<std::string, std::string>>{
           {"torvane jq", "jqtool\n"}, {"torvane jqtool ", "\n"}, {"torvane jqtool --h", "\n"}}) {
    auto r = bashComplete(line);
    EXPECT_EQ(r.status, 0) << line << r.err;
    EXPECT_EQ(r.out, want) << line;
  }
}

// A real terminal: type the words and a Tab, then read the screen.
class TmuxShell {
 public:
  // Each shell gets its own server socket: a server told to exit may still hold the old
  // socket while the next session starts, and that session would die with it.
  TmuxShell(const std::string& home, const std::string& bin_dir, const std::string& command)
      : socket_(home + "/tmux-" + std::to_string(++shells_) + ".sock"),
        home_(home),
        bin_dir_(bin_dir) {
    tmux({"new-session", "-d", "-x", "150", "-y", "30", command});
  }
  ~TmuxShell() { tmux({"kill-server"}); }

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
  }
  // Runs `line` and waits until the shell has finished it, so that later keys meet a shell
  // with the line's effects in place.
  void RunLine(const std::string& line) {
    Keys({line + "; echo done-$((40+2))", "Enter"});
    WaitFor("done-42");
  }
  // Waits until the screen contains `text`; returns the last screen. Generous: under a loaded
  // machine a shell can take seconds to start.
  std::string WaitFor(const std::string& text) {
    std::string screen;
    for (int i = 0; i < 300; ++i) {
      screen = tmux({"capture-pane", "-p"}).out;
      if (screen.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return screen;
  }

 private:
  RunResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/tmux", "-S", socket_, "-f", "/dev/null"});
    RunOptions o;
    o.env["HOME"] = home_;
    o.env["PATH"] = bin_dir_ + ":/usr/bin:/bin";
    o.env["TERM"] = "xterm";
    o.env["PS1"] = "$ ";
    o.cwd = home_;
    return Run(args, o);
  }
  static inline int shells_ = 0;
  std::string socket_, home_, bin_dir_;
};

// Suites named *Terminal drive tmux; the test registry runs them one at a time.
class CompletionTerminal : public CliCompletion {};

TEST_F(CompletionTerminal, TabInInteractiveBashAndZsh) {
  ASSERT_EQ(::access("/usr/bin/tmux", X_OK), 0) << "tmux is part of the test setup";
  {
    TmuxShell bash(home_.path(), bin_dir(), "/bin/bash --norc --noprofile");
    bash.RunLine("source <(torvane completion bash)");
    bash.Keys({"torvane al", "Tab"});
    std::string screen = bash.WaitFor("torvane alias");
    EXPECT_NE(screen.find("torvane alias"), std::string::npos) << screen;
  }
  {
    WriteFileOrDie(home_ / ".zshrc", "autoload -U compinit && compinit -u -D\nPS1='%% '\n");
    TmuxShell zsh(home_.path(), bin_dir(), "/usr/bin/zsh");
    zsh.RunLine("source <(torvane completion zsh)");
    zsh.Keys({"torvane completion ", "Tab"});
    std::string screen = zsh.WaitFor("powershell");
    EXPECT_NE(screen.find("bash"), std::string::npos) << screen;
    EXPECT_NE(screen.find("powershell"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Generate the autocompletion script for fish"), std::string::npos)
        << screen;
    zsh.Keys({"C-u", "torvane al", "Tab"});
    screen = zsh.WaitFor("torvane alias");
    EXPECT_NE(screen.find("torvane alias"), std::string::npos) << screen;
  }
}

}  // namespace
}  // namespace torvane::testing
