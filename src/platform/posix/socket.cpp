/*
 * Makes TCP connections and moves bytes over non-blocking sockets, keeping the waiting apart from
 * the transfer. ConnectTcp looks the host up and tries its addresses in turn under one shared
 * deadline. Afterwards a caller pairs SendSome or ReceiveSome with WaitReady: an empty optional
 * means the call would have blocked, so wait for that direction and try again. Deadlines are
 * points on the steady clock, so setting the wall clock does not move them.
 */
#include "platform/socket.hpp"

#include <fmt/core.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "core/error_format.hpp"
#include "platform/errno_text.hpp"

namespace torvane::platform {

const ErrorKind kConnectTimedOut{"connect timed out"};

SocketHandle::~SocketHandle() {
  if (s_ >= 0) ::close(static_cast<int>(s_));
}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  if (this != &other) {
    if (s_ >= 0) ::close(static_cast<int>(s_));
    s_ = other.s_;
    other.s_ = kInvalid;
  }
  return *this;
}

namespace {

// Turns a deadline into poll's timeout: -1 waits without limit, 0 means the time is up. With 250
// ms left the result is 251. The cap of 1 << 30 ms, about 12 days, keeps the value within int;
// pollFd just waits again after it.
int remainingMs(SocketDeadline deadline) {
  if (deadline == SocketDeadline::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  // Round up so a wait never ends just before the deadline and spins.
  return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

Result<bool> pollFd(int fd, short events, SocketDeadline deadline) {
  for (;;) {
    int ms = remainingMs(deadline);
    if (ms == 0) return false;
    struct pollfd p {
      fd, events, 0
    };
    int n = ::poll(&p, 1, ms);
    // Also reached on an error or hangup, which the caller learns from its next call on the
    // socket.
    if (n > 0) return true;
    if (n == 0) continue;  // re-check the clock
    if (errno == EINTR) continue;
    return Fail(fmt::format("poll: {}", ErrnoText(errno)));
  }
}

Result<SocketHandle> connectOne(const struct addrinfo* ai, SocketDeadline deadline) {
  SocketHandle fd(
      ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
  if (!fd.valid()) return Fail(fmt::format("socket: {}", ErrnoText(errno)));
  if (::connect(fd.native(), ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return Fail(fmt::format("connect: {}", ErrnoText(errno)));
    auto ready = pollFd(fd.native(), POLLOUT, deadline);
    if (!ready) return Fail(ready.error());
    if (!*ready) return Fail(Error(kConnectTimedOut));
    // Writable only means that the attempt is over; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd.native(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return Fail(fmt::format("connect: {}", ErrnoText(err)));
  }
  int one = 1;
  ::setsockopt(fd.native(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

bool IsIPLiteral(std::string_view host) {
  std::string h(host);
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

bool IsLoopbackAddress(std::string_view host) {
  std::string h(host);
  struct in_addr v4 {};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  struct in6_addr v6 {};
  return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

Result<SocketHandle> ConnectTcp(std::string_view host, uint16_t port, SocketDeadline deadline) {
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;  // no AI_ADDRCONFIG: it hides localhost on loopback-only hosts
  if (IsIPLiteral(host)) hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  struct addrinfo* list = nullptr;
  std::string h(host);
  std::string p = std::to_string(port);
  int rc = ::getaddrinfo(h.c_str(), p.c_str(), &hints, &list);
  if (rc != 0) {
    // EAI_SYSTEM means that the real reason is in errno.
    return Failf("lookup {}: {}", host, rc == EAI_SYSTEM ? ErrnoText(errno) : gai_strerror(rc));
  }
  std::unique_ptr<struct addrinfo, void (*)(struct addrinfo*)> owner(list, ::freeaddrinfo);

  Error last(std::string("no addresses"));
  for (const struct addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    auto fd = connectOne(ai, deadline);
    // A timeout ends the search, because the deadline is shared and later addresses would have no
    // time left. After other failures the next address is tried, and the last error is the one
    // reported.
    if (fd || Is(fd.error(), kConnectTimedOut)) return fd;
    last = fd.error();
  }
  return Fail(last);
}

Result<bool> WaitReady(const SocketHandle& fd, bool want_write, SocketDeadline deadline) {
  return pollFd(fd.native(), want_write ? POLLOUT : POLLIN, deadline);
}

Result<std::optional<size_t>> SendSome(const SocketHandle& fd, std::string_view data) {
  for (;;) {
    // MSG_NOSIGNAL makes sending on a broken connection fail with EPIPE instead of raising
    // SIGPIPE. Fewer bytes than given may be taken; the caller sends the rest.
    ssize_t n = ::send(fd.native(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    return Fail(ErrnoText(errno));
  }
}

Result<std::optional<size_t>> ReceiveSome(const SocketHandle& fd, char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd.native(), buf, size, 0);
    // Zero, for a non-empty buffer, means that the peer has finished sending, unlike the empty
    // optional below.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    return Fail(ErrnoText(errno));
  }
}

}  // namespace torvane::platform
