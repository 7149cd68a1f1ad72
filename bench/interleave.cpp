// Times whole commands side by side: runs each command once per round, round after round,
// so that machine noise hits every command alike. Prints median, mean and min per command.
// usage: interleave [-n rounds] [-w warmup] [-o stdout-file] name1 cmd1 args... ';' name2 cmd2 ...
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct Cmd {
  std::string name;
  std::vector<char*> argv;
  std::vector<double> ms;
};

static double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static double runOnce(Cmd& c) {
  double t0 = nowMs();
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execv(c.argv[0], c.argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double t = nowMs() - t0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    std::fprintf(stderr, "command failed: %s\n", c.name.c_str());
    std::exit(1);
  }
  return t;
}

int main(int argc, char** argv) {
  int rounds = 200, warmup = 10;
  int i = 1;
  for (; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-n")) rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-w")) warmup = std::atoi(argv[++i]);
    else break;
  }
  std::vector<Cmd> cmds;
  while (i < argc) {
    Cmd c;
    c.name = argv[i++];
    while (i < argc && std::strcmp(argv[i], ";") != 0) c.argv.push_back(argv[i++]);
    ++i;
    c.argv.push_back(nullptr);
    cmds.push_back(std::move(c));
  }
  for (int r = 0; r < warmup; ++r)
    for (auto& c : cmds) runOnce(c);
  for (int r = 0; r < rounds; ++r)
    for (auto& c : cmds) c.ms.push_back(runOnce(c));
  double base = 0;
  std::printf("| command | median ms | mean ms | min ms | median vs first |\n|---|---|---|---|---|\n");
  for (auto& c : cmds) {
    std::sort(c.ms.begin(), c.ms.end());
    double med = c.ms[c.ms.size() / 2], mean = 0;
    for (double v : c.ms) mean += v;
    mean /= c.ms.size();
    if (base == 0) base = med;
    std::printf("| %s | %.3f | %.3f | %.3f | %.2fx |\n", c.name.c_str(), med, mean, c.ms[0], med / base);
  }
  return 0;
}
