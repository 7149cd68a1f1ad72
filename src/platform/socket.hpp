// TCP sockets: resolving and connecting with a deadline, waiting for readiness, and the
// non-blocking sends and receives done on a connected socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace torvane::platform {

// An owned socket, closed on destruction. What it holds is the system's own socket (a
// descriptor on POSIX, a SOCKET on Windows), opaque outside the platform layer.
class SocketHandle {
 public:
  using Native = std::intptr_t;
  static constexpr Native kInvalid = -1;

  SocketHandle() = default;
  explicit SocketHandle(Native s) : s_(s) {}
  ~SocketHandle();
  SocketHandle(SocketHandle&& other) noexcept : s_(other.s_) { other.s_ = kInvalid; }
  SocketHandle& operator=(SocketHandle&& other) noexcept;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  // For the platform layer and for libssl (SSL_set_fd takes the native socket).
  Native native() const { return s_; }
  bool valid() const { return s_ != kInvalid; }

 private:
  Native s_ = kInvalid;
};

// steady_clock::time_point::max() means no deadline.
using SocketDeadline = std::chrono::steady_clock::time_point;

// The deadline passed while connecting.
extern const ErrorKind kConnectTimedOut;  // "connect timed out"

// Whether `host` is a numeric IPv4 or IPv6 address.
bool IsIPLiteral(std::string_view host);
// Whether `host` is a numeric loopback address (127/8 or ::1).
bool IsLoopbackAddress(std::string_view host);

// Resolves `host` (without a lookup when it is an address) and connects to its addresses in
// turn. The socket is non-blocking, not inherited by child processes, with Nagle's algorithm off.
// The error text is the reason alone ("lookup <host>: ...", "connect: ...", "no addresses"); it Is
// kConnectTimedOut when the deadline passed.
Result<SocketHandle> ConnectTcp(std::string_view host, uint16_t port, SocketDeadline deadline);

// Waits until `socket` is writable (or readable); false when the deadline passed first.
Result<bool> WaitReady(const SocketHandle& socket, bool want_write, SocketDeadline deadline);

// One non-blocking send (never raising a broken-pipe signal) or receive, retried when interrupted:
// the bytes moved, or nothing when the socket would block. The error text is the system's reason
// alone.
Result<std::optional<size_t>> SendSome(const SocketHandle& socket, std::string_view data);
Result<std::optional<size_t>> ReceiveSome(const SocketHandle& socket, char* buf, size_t size);

}  // namespace torvane::platform
