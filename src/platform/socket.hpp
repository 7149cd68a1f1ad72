// TCP sockets: resolving and connecting with a deadline, waiting for readiness, and the
// non-blocking sends and receives done on a connected socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

// steady_clock::time_point::max() means no deadline.
using SocketDeadline = std::chrono::steady_clock::time_point;

// The deadline passed while connecting.
extern const ErrorKind kConnectTimedOut;  // "connect timed out"

// Whether `host` is a numeric IPv4 or IPv6 address.
bool IsIPLiteral(std::string_view host);
// Whether `host` is a numeric loopback address (127/8 or ::1).
bool IsLoopbackAddress(std::string_view host);

// Resolves `host` (without a lookup when it is an address) and connects to its addresses in
// turn. The socket is non-blocking, close-on-exec, with Nagle's algorithm off. The error text is
// the reason alone ("lookup <host>: ...", "connect: ...", "no addresses"); it Is
// kConnectTimedOut when the deadline passed.
Result<UniqueFd> ConnectTcp(std::string_view host, uint16_t port, SocketDeadline deadline);

// Waits until `fd` is writable (or readable); false when the deadline passed first.
Result<bool> WaitReady(const UniqueFd& fd, bool want_write, SocketDeadline deadline);

// One non-blocking send (never raising SIGPIPE) or receive, retried when interrupted: the bytes
// moved, or nothing when the socket would block. The error text is the system's reason alone.
Result<std::optional<size_t>> SendSome(const UniqueFd& fd, std::string_view data);
Result<std::optional<size_t>> ReceiveSome(const UniqueFd& fd, char* buf, size_t size);

}  // namespace torvane::platform
