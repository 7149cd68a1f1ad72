/*
 * Opens TCP connections and moves bytes over them on nonblocking sockets. ConnectTcp starts
 * Winsock if needed, looks the host up and hands the addresses in turn to connectOne, which waits
 * in pollSocket for the connection to complete. The socket it returns stays nonblocking, so a
 * caller pairs SendSome and ReceiveSome with WaitReady: an empty optional from the first two means
 * "wait, then try again". Deadlines are points in time, so several waits can share one without
 * adding up.
 */
#include "platform/socket.hpp"

#include <fmt/core.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "core/error_format.hpp"
#include "platform/windows/win.hpp"

namespace torvane::platform {

const ErrorKind kConnectTimedOut{"connect timed out"};

SocketHandle::~SocketHandle() {
  if (s_ != kInvalid) ::closesocket(static_cast<SOCKET>(s_));
}

// The old socket is closed before the new one is taken over, and the source is left at kInvalid so
// that its destructor does not close the same socket. Without the self check, a self-move would
// close the socket and lose it.
SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  if (this != &other) {
    if (s_ != kInvalid) ::closesocket(static_cast<SOCKET>(s_));
    s_ = other.s_;
    other.s_ = kInvalid;
  }
  return *this;
}

namespace {

SOCKET native(const SocketHandle& s) { return static_cast<SOCKET>(s.native()); }

std::string wsaText(int err) { return win::ErrorText(static_cast<DWORD>(err)); }

// Winsock is started once, by the first network operation (never at start-up).
bool startWinsock() {
  static std::once_flag once;
  static bool ok = false;
  // The outcome stays in `ok`: after a failed start, later calls return false without trying
  // again.
  std::call_once(once, [] {
    WSADATA data;
    ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
}

// Milliseconds for WSAPoll: -1 waits without limit, 0 means the deadline has passed.
int remainingMs(SocketDeadline deadline) {
  if (deadline == SocketDeadline::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  // The cast above cuts fractions off, so one is added to avoid waking early: 5.7 ms left becomes
  // 5, then 6. The cap keeps the value within an int; pollSocket loops, so a capped wait does not
  // end the deadline early.
  return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

Result<bool> pollSocket(SOCKET s, short events, SocketDeadline deadline) {
  for (;;) {
    int ms = remainingMs(deadline);
    if (ms == 0) return false;
    WSAPOLLFD p{s, events, 0};
    int n = ::WSAPoll(&p, 1, ms);
    // Errors and hang-ups wake the poll too: true means that the next call on the socket will not
    // block, not that it will succeed.
    if (n > 0) return true;
    if (n == 0) continue;
    return Fail(fmt::format("poll: {}", wsaText(::WSAGetLastError())));
  }
}

Result<SocketHandle> connectOne(const addrinfo* ai, SocketDeadline deadline) {
  SocketHandle s(static_cast<SocketHandle::Native>(::WSASocketW(
      ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  if (native(s) == INVALID_SOCKET)
    return Fail(fmt::format("socket: {}", wsaText(::WSAGetLastError())));
  // Set before connect, which then returns at once with WSAEWOULDBLOCK and leaves the waiting to
  // pollSocket and the deadline.
  u_long nonblocking = 1;
  ::ioctlsocket(native(s), FIONBIO, &nonblocking);
  if (::connect(native(s), ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
    int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return Fail(fmt::format("connect: {}", wsaText(err)));
    auto ready = pollSocket(native(s), POLLOUT, deadline);
    if (!ready) return Fail(ready.error());
    if (!*ready) return Fail(Error(kConnectTimedOut));
    // The poll only says that the attempt is over; SO_ERROR holds its outcome, 0 for a connection
    // made.
    int so_error = 0;
    int len = sizeof so_error;
    ::getsockopt(native(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
    if (so_error != 0) return Fail(fmt::format("connect: {}", wsaText(so_error)));
  }
  BOOL one = TRUE;
  ::setsockopt(native(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
  return s;
}

}  // namespace

bool IsIPLiteral(std::string_view host) {
  std::string h(host);
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, h.c_str(), buf) == 1 || ::inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

bool IsLoopbackAddress(std::string_view host) {
  std::string h(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

Result<SocketHandle> ConnectTcp(std::string_view host, uint16_t port, SocketDeadline deadline) {
  if (!startWinsock()) return Fail("socket: Winsock could not be started");
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  if (IsIPLiteral(host)) hints.ai_flags = AI_NUMERICHOST;
  addrinfo* res = nullptr;
  std::string h(host);
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(h.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) return Fail(fmt::format("lookup {}: {}", host, wsaText(rc)));
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(res, ::freeaddrinfo);
  Error last("no addresses");
  for (const addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    auto s = connectOne(ai, deadline);
    if (s) return s;
    last = s.error();
    // The addresses share one deadline, so once it has passed the rest have no time left.
    if (Is(last, kConnectTimedOut)) break;
  }
  return Fail(last);
}

Result<bool> WaitReady(const SocketHandle& socket, bool want_write, SocketDeadline deadline) {
  return pollSocket(native(socket), want_write ? POLLOUT : POLLIN, deadline);
}

// May send less than `data`; the caller sends the rest. The cap is there because send takes an int
// length.
Result<std::optional<size_t>> SendSome(const SocketHandle& socket, std::string_view data) {
  int want = static_cast<int>(std::min<size_t>(data.size(), 1 << 30));
  int n = ::send(native(socket), data.data(), want, 0);
  if (n >= 0) return std::optional<size_t>(static_cast<size_t>(n));
  int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return std::optional<size_t>();
  return Fail(wsaText(err));
}

// With a nonzero `size`, a count of 0 means that the peer has closed its side, while an empty
// optional means that nothing has arrived yet.
Result<std::optional<size_t>> ReceiveSome(const SocketHandle& socket, char* buf, size_t size) {
  int want = static_cast<int>(std::min<size_t>(size, 1 << 30));
  int n = ::recv(native(socket), buf, want, 0);
  if (n >= 0) return std::optional<size_t>(static_cast<size_t>(n));
  int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return std::optional<size_t>();
  return Fail(wsaText(err));
}

}  // namespace torvane::platform
