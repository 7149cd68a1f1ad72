// Shell completion end to end: the generated scripts loaded into real bash, zsh and fish,
// asking the built program for candidates.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "support/keyring.hpp"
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

  RunResult shell(std::vector<std::string> argv, std::optional<std::string> stdin_data = {}) {
    if (argv[0] == "torvane") argv[0] = bin_dir() + "/torvane";
    RunOptions o;
    o.stdin_data = std::move(stdin_data);
    o.env["TORVANE_REGISTRY_URL"] = registry_url_;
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

  // Runs the function the zsh script defines for the command line `line`, with the completion
  // system's two entry points standing in: `_describe` prints the candidates' names, `_files`
  // prints "<files>".
  RunResult zshComplete(const std::string& line) {
    std::string script =
        "compdef() { :; }\n"
        "_describe() { print -rl -- \"${(@)cands%%:*}\"; }\n"
        "_files() { print -r -- '<files>'; }\n"
        "source <(torvane completion zsh) || exit 3\n"
        "line='" +
        line +
        "'\n"
        "words=(${(z)line})\n"
        "[[ $line == *' ' ]] && words+=('')\n"
        "CURRENT=${#words}\n"
        "PREFIX=${words[CURRENT]}\n"
        "_torvane\n";
    return shell({"/usr/bin/zsh", "-f", "-c", script});
  }

  // The lines fish offers for `line`.
  RunResult fishComplete(const std::string& line) {
    return shell({"/usr/bin/fish", "--no-config", "-c",
                  "torvane completion fish | source; and complete -C'" + line + "'"});
  }

  TempDir home_;
  std::string registry_url_ = "http://127.0.0.1:9";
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

// A plugin's words are its own: after its command word the shell completes file names, as it
// would for the tool run directly.
TEST_F(CliCompletion, PluginCommandsCompleteAndFileNamesFollowThem) {
  std::string plugins = home_ / ".torvane/plugins";
  std::filesystem::create_directories(plugins);
  auto packed =
      torvane::testing::Run({std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin", "pack",
                             "-k", TORVANE_SIGNING_KEY, "-o", plugins + "/jqx.tplugin", "--name",
                             "jqx", "--version", "1.0.0", "--author", "Tests", "--platform",
                             "linux-amd64=/bin/true", "--command", "jqtool:Query JSON"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  WriteFileOrDie(home_ / "notes.txt", "x");

  auto direct = shell({"torvane", "__complete", "jq"});
  EXPECT_EQ(direct.status, 0) << direct.err;
  EXPECT_EQ(direct.out, "jqtool\tQuery JSON\n:4\n");
  direct = shell({"torvane", "__complete", "jqtool", ""});
  EXPECT_EQ(direct.out, ":0\n");
  for (const auto& [line, want] : std::vector<std::pair<std::string, std::string>>{
           {"torvane jq", "jqtool\n"},
           {"torvane jqtool no", "notes.txt\n"},
           {"torvane jqtool -c . no", "notes.txt\n"}}) {
    auto r = bashComplete(line);
    EXPECT_EQ(r.status, 0) << line << r.err;
    EXPECT_EQ(r.out, want) << line;
  }
  auto z = zshComplete("torvane jqtool ");
  EXPECT_EQ(z.out, "<files>\n") << z.err;
  auto f = fishComplete("torvane jqtool no");
  EXPECT_EQ(f.out, "notes.txt\n") << f.err;
}

// Names where the commands take them: aliases, templates (from the cached registry) and
// secrets, in each shell.
class NameCompletion : public CliCompletion {
 protected:
  void SetUp() override {
    CliCompletion::SetUp();
    // Whatever completion does, it must never reach the registry: nothing may connect here.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener_, 16), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    registry_url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    ok({"alias", "set", "api-get", "xh GET ${url}", "--params", "url", "-d", "Fetch a page"});
    ok({"alias", "set", "jq-pretty", "jq -C .", "-d", "Pretty JSON"});
    std::filesystem::create_directories(home_ / ".torvane/cache");
    std::string cache = home_ / ".torvane/cache/template_registry.json";
    std::filesystem::copy_file(std::string(TORVANE_SOURCE_DIR) + "/tests/data/registry_cache.json",
                               cache);
    // Two days old: a command would fetch a new one, completion must make do with it.
    std::filesystem::last_write_time(
        cache, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  }
  void TearDown() override {
    // A connection, even one never accepted, waits in the backlog.
    EXPECT_LT(::accept(listener_, nullptr, nullptr), 0) << "completion reached the registry";
    ::close(listener_);
  }
  void ok(const std::vector<std::string>& args, std::optional<std::string> in = {}) {
    std::vector<std::string> argv = {"torvane"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = shell(argv, std::move(in));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  struct Case {
    std::string line;
    std::string names;  // one per line
  };
  // Every shell offers exactly `names` for each line.
  void expectInEveryShell(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line);
      auto b = bashComplete(c.line);
      EXPECT_EQ(b.out, c.names.empty() ? "\n" : c.names) << "bash: " << b.err;
      EXPECT_EQ(b.err, "");
      auto z = zshComplete(c.line);
      EXPECT_EQ(z.out, c.names) << "zsh: " << z.err;
      auto f = fishComplete(c.line);
      std::string fish_names;
      for (const auto& l : lines(f.out)) fish_names += l.substr(0, l.find('\t')) + "\n";
      EXPECT_EQ(fish_names, c.names) << "fish: " << f.err;
    }
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t start = 0; start < text.size();) {
      size_t nl = text.find('\n', start);
      out.push_back(text.substr(start, nl - start));
      start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
  }

  int listener_ = -1;
};

TEST_F(NameCompletion, AliasTemplateAndSecretNamesInBashZshAndFish) {
  ok({"secret", "init", "--method", "age"});
  ok({"secret", "set", "deploy-key", "--type", "api_key", "--value", "v4lue", "-d", "Deploys"});
  ok({"secret", "set", "mail", "--type", "api_key", "--value", "v4lue"});
  expectInEveryShell({
      {"torvane alias get ", "api-get\njq-pretty\n"},
      {"torvane jqp", "jqprt\n"},
      {"torvane alias delete j", "jq-pretty\n"},
      {"torvane alias rm ", "api-get\njq-pretty\n"},
      {"torvane alias run a", "api-get\n"},
      {"torvane alias template show ", "json-pretty\nyaml-größe\n"},
      {"torvane alias template install y", "yaml-größe\n"},
      {"torvane secret get ", "deploy-key\nmail\n"},
      {"torvane secret delete m", "mail\n"},
      {"torvane secret tag d", "deploy-key\n"},
      {"torvane email send --secret ", "deploy-key\nmail\n"},
      {"torvane email send --to a@b.c --secret m", "mail\n"},
  });
  // One name per command: the words after it are values.
  auto r = shell({"torvane", "__complete", "alias", "get", "jq-pretty", ""});
  EXPECT_EQ(r.out, ":4\n");
}

// Installed plugin names where a command takes one, and the fixed values of flags.
TEST_F(NameCompletion, PluginNamesAndFlagValuesInBashZshAndFish) {
  std::string plugins = home_ / ".torvane/plugins";
  std::filesystem::create_directories(plugins);
  for (const char* name : {"jqx", "ripgrep"}) {
    auto packed = torvane::testing::Run(
        {std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin", "pack", "-k",
         TORVANE_SIGNING_KEY, "-o", plugins + "/" + name + ".tplugin", "--name", name, "--version",
         "1.0.0", "--author", "Tests", "--platform", "linux-amd64=/bin/true", "--command",
         std::string(name) + "-cmd:Runs"});
    ASSERT_EQ(packed.status, 0) << packed.err;
  }
  expectInEveryShell({
      {"torvane plugin remove ", "jqx\nripgrep\n"},
      {"torvane plugin info r", "ripgrep\n"},
      {"torvane plugin upgrade jqx ", "ripgrep\n"},
      {"torvane secret set x --type ", "api_key\ndatabase\ngeneric\nsmtp\n"},
      {"torvane secret set x --type smtp --tls ", "implicit\nstarttls\n"},
      {"torvane secret init --method ", "age\npassword\nssh\n"},
  });
}

// A password store offers its names only while this terminal session has it unlocked; locked,
// completion offers nothing rather than ask.
TEST_F(NameCompletion, PasswordStoreOffersNamesOnlyWhileUnlockedAndAsksNothing) {
  JoinNewSessionKeyring();
  ok({"secret", "init", "--method", "password", "--password-stdin"}, "correct horse battery\n");
  ok({"secret", "set", "deploy-key", "--type", "api_key", "--value", "v4lue", "--password-stdin"},
     "correct horse battery\n");
  expectInEveryShell({{"torvane secret get ", "deploy-key\n"}});
  ok({"secret", "lock"});
  expectInEveryShell({{"torvane secret get ", ""}, {"torvane email send --secret ", ""}});
  // Even with the password waiting on standard input, nothing reads it.
  auto r = shell({"torvane", "__complete", "secret", "get", ""}, "correct horse battery\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ":4\n");
  EXPECT_EQ(r.err, "");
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
    // Quotes that bash, zsh and fish all drop: the typed line never shows the marker itself.
    Keys({line + "; echo done-4''2", "Enter"});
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

// Names from an alias file, a cached registry and a plugin manifest that are shell code.
class HostileNames : public CliCompletion {
 protected:
  void SetUp() override {
    CliCompletion::SetUp();
    for (const char* name : {"json-x;touch${IFS}PWNED-ALIAS;#", "json-b\\x:y;touch${IFS}PWNED-BACK",
                             "json two words", "json-nl\nx", "json-esc\x1b[8m"}) {
      auto r = shell({"torvane", "alias", "set", name, "jq .", "-d", "Hostile"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    std::filesystem::create_directories(home_ / ".torvane/cache");
    std::filesystem::copy_file(
        std::string(TORVANE_SOURCE_DIR) + "/tests/data/registry_hostile_names.json",
        home_ / ".torvane/cache/template_registry.json");
    std::string plugins = home_ / ".torvane/plugins";
    std::filesystem::create_directories(plugins);
    auto packed = torvane::testing::Run(
        {std::string(TORVANE_BINARY_DIR) + "/tools/tplugin/tplugin", "pack", "-k",
         TORVANE_SIGNING_KEY, "-o", plugins + "/px.tplugin", "--name", "px", "--version", "1.0.0",
         "--author", "Tests", "--platform", "linux-amd64=/bin/echo", "--command",
         "plug-x;touch${IFS}PWNED-PLUGIN;#:Hostile plugin"});
    ASSERT_EQ(packed.status, 0) << packed.err;
  }
  // No candidate ran as code: no file of the hostile names was made.
  void expectNothingRan() {
    for (const auto& entry : std::filesystem::directory_iterator(home_.path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("PWNED")) << entry.path();
    }
  }
};

// What the program answers: names with control characters (a line end would forge a candidate
// of its own) are never offered, nor alias and template names with a space; the rest are
// offered as they are, for the shells to quote.
TEST_F(HostileNames, OnlyNamesThatAreOneWordAreOffered) {
  struct Case {
    std::vector<std::string> words;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"alias", "get", "json"},
       "json-b\\x:y;touch${IFS}PWNED-BACK\tHostile\njson-x;touch${IFS}PWNED-ALIAS;#\tHostile\n"
       ":4\n"},
      {{"alias", "template", "show", "yaml"},
       "yaml-x;touch${IFS}PWNED-TEMPLATE;#\tLooks "
       "harmless\nyaml-`touch${IFS}PWNED-TICK`\tBackticks\n"
       ":4\n"},
      {{"plug"},
       "plug-x;touch${IFS}PWNED-PLUGIN;#\tHostile plugin\nplugin\tManage TORVANE "
       "plugins\n:4\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"torvane", "__complete"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    auto r = shell(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.words.back();
  }
  // bash gets each reply as one word, every character the shell acts on behind a backslash.
  for (const auto& [line, want] : std::vector<std::pair<std::string, std::string>>{
           {"torvane alias get json-x", "json-x\\;touch\\$\\{IFS\\}PWNED-ALIAS\\;\\#\n"},
           {"torvane alias get json-b", "json-b\\\\x:y\\;touch\\$\\{IFS\\}PWNED-BACK\n"},
           {"torvane alias template show yaml-",
            "yaml-x\\;touch\\$\\{IFS\\}PWNED-TEMPLATE\\;\\#\nyaml-\\`touch\\$\\{IFS\\}PWNED-TICK\\`"
            "\n"},
           {"torvane plug-", "plug-x\\;touch\\$\\{IFS\\}PWNED-PLUGIN\\;\\#\n"},
       }) {
    auto r = bashComplete(line);
    EXPECT_EQ(r.out, want) << line << r.err;
  }
  expectNothingRan();
}

// Suites named *Terminal drive tmux; the test registry runs them one at a time.
class HostileNamesTerminal : public HostileNames {};

// Tab, then Enter, in each real shell: the name goes in as one word and reaches the command as
// it is; nothing of it runs.
TEST_F(HostileNamesTerminal, TabInsertsOneQuotedWordInBashZshAndFish) {
  ASSERT_EQ(::access("/usr/bin/tmux", X_OK), 0) << "tmux is part of the test setup";
  WriteFileOrDie(home_ / ".zshrc", "autoload -U compinit && compinit -u -D\nPS1='%% '\n");
  struct Shell {
    std::string command, source;
  };
  const std::vector<Shell> shells = {
      {"/bin/bash --norc --noprofile", "source <(torvane completion bash)"},
      {"/usr/bin/zsh", "source <(torvane completion zsh)"},
      {"/usr/bin/fish --no-config", "torvane completion fish | source"},
  };
  struct Case {
    std::string typed, after, shown;  // shown: what the command prints for the inserted name
  };
  const std::vector<Case> cases = {
      {"torvane alias get json-x", "", "Alias: json-x;touch${IFS}PWNED-ALIAS;#"},
      // A backslash and a colon, which zsh's menu reads as escape and separator.
      {"torvane alias get json-b", "", "Alias: json-b\\x:y;touch${IFS}PWNED-BACK"},
      {"torvane alias template show yaml-x", "", "Template: yaml-x;touch${IFS}PWNED-TEMPLATE;#"},
      // The plugin is echo: its output shows the word after the name arrived as one argument.
      {"torvane plug-x", " from-plug''in", "\nfrom-plugin\n"},
  };
  int line = 0;
  for (const auto& sh : shells) {
    SCOPED_TRACE(sh.command);
    TmuxShell term(home_.path(), bin_dir(), sh.command);
    term.RunLine(sh.source);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      ++line;
      term.Keys({"C-u", c.typed, "Tab"});
      // The name is in once the line shows more of it than was typed.
      term.WaitFor("PWNED");
      // Then a command that marks the end of the line's output (the quotes keep the marker
      // itself off the typed line).
      term.Keys({c.after + fmt::format("; echo end-{}''{}", line, line), "Enter"});
      std::string screen = term.WaitFor(fmt::format("end-{}{}", line, line));
      EXPECT_NE(screen.find(fmt::format("end-{}{}", line, line)), std::string::npos) << screen;
      EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    }
  }
  expectNothingRan();
}

}  // namespace
}  // namespace torvane::testing
