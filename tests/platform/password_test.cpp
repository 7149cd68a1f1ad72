/*
 * Runs the standard input readers against a pseudo-terminal, pipes and a file. Each test puts its
 * own descriptor in place of descriptor 0 through StdinSwap, which restores the old one when the
 * test ends. The terminal test needs a second process to type, since ReadPassword blocks until a
 * line arrives.
 */
#include "platform/password.hpp"

#include <fmt/core.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/process.hpp"

namespace torvane::platform {
namespace {

// Makes `fd` standard input until destroyed.
class StdinSwap {
 public:
  // dup2 closes the old descriptor 0, so a duplicate is kept first. The caller still owns `fd` and
  // closes it.
  explicit StdinSwap(int fd) : saved_(::dup(0)) { ::dup2(fd, 0); }
  ~StdinSwap() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Collects what is readable until 50 ms pass in silence, or the other end closes or fails.
std::string drain(int fd) {
  std::string out;
  char buf[256];
  while (true) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(ReadPassword, DoesNotEchoAndRestoresTheTerminal) {
  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  StdinSwap swap(slave);
  struct termios before {};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);

  // Typed while the read is waiting, as a user would.
  pid_t typist = ::fork();
  if (typist == 0) {
    // Type only once the read has switched echo off (a pty master reports the slave's mode).
    struct termios mode {};
    // Waits at most 500 times 10 ms, about 5 seconds, then types anyway so that the parent does
    // not hang.
    for (int i = 0; i < 500 && ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // \x7f erases the r of "s3cr", and "cret word" follows, which gives "s3ccret word". The
    // literal is split because a hex escape would swallow the next c as another digit.
    const char typed[] =
        "s3cr\x7f"
        "cret word\rnext line\n";
    (void)!::write(master, typed, sizeof typed - 1);
    ::_exit(0);
  }
  auto pw = ReadPassword();
  ASSERT_TRUE(pw) << pw.error().Message();
  // The terminal's own erase handling removed a character; CR ended the line.
  EXPECT_EQ(*pw, "s3ccret word");
  std::string echoed = drain(master);
  EXPECT_EQ(echoed.find("ret word"), std::string::npos) << echoed;

  struct termios after {};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);
  // The second line came in the same write as the password, so restoring the terminal must not
  // discard pending input.
  auto line = ReadLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "next line");
  EXPECT_TRUE(line->complete);
  ::close(master);
  ::close(slave);
}

// The pipe holds a full line, so the refusal comes from the kind of descriptor and not from
// missing input.
TEST(ReadPassword, RefusesAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  (void)!::write(fds[1], "pw\n", 3);
  ::close(fds[1]);
  StdinSwap swap(fds[0]);
  auto pw = ReadPassword();
  ASSERT_FALSE(pw);
  EXPECT_TRUE(Is(pw.error(), kNotATerminal));
  EXPECT_FALSE(StdinIsTerminal());
  ::close(fds[0]);
}

TEST(ReadLine, ReadsOneLineAtATimeAndReportsTheEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  (void)!::write(fds[1], "first\r\n\nlast", 12);
  ::close(fds[1]);
  StdinSwap swap(fds[0]);
  struct Want {
    std::string text;
    bool complete;
  };
  // `complete` tells an empty line, {"", true}, from the end of input, {"", false}. It is also
  // false for "last", which has no newline.
  for (const auto& want :
       {Want{"first", true}, Want{"", true}, Want{"last", false}, Want{"", false}}) {
    auto line = ReadLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, want.text);
    EXPECT_EQ(line->complete, want.complete);
  }
  ::close(fds[0]);
}

TEST(ReadAllInput, TakesEveryByteUpToTheEnd) {
  testing::TempDir dir;
  std::string data;
  for (int i = 0; i < 3000; ++i) data += fmt::format("line {}\r\n", i);  // grows several times
  // The length is given because the text starts with a NUL byte, where a plain C string would end.
  data += std::string("\0tail\n\n", 7);
  testing::WriteFileOrDie(dir / "in", data);
  int fd = ::open((dir / "in").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  StdinSwap swap(fd);
  auto all = ReadAllInput();
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(*all, data);
  // At the end of input a further call succeeds with nothing, rather than failing.
  auto after = ReadAllInput();
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, "");
  ::close(fd);
}

}  // namespace
}  // namespace torvane::platform
