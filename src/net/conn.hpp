// TCP connections with deadlines, optionally upgraded to verified TLS, with a read buffer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/socket.hpp"

// libssl types, declared here so the header does not pull in OpenSSL.
struct ssl_st;
struct ssl_ctx_st;

namespace torvane::net {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

extern const ErrorKind kTimeout;  // "i/o timeout"
extern const ErrorKind kTLS;      // "tls handshake failed"

// A deadline `timeout` from now.
Deadline After(std::chrono::milliseconds timeout);

// True for IPv4 and IPv6 literals (without brackets).
bool IsIPLiteral(std::string_view host);

// True for the names that can only mean this machine: "localhost", an IPv4 address in
// 127.0.0.0/8 and the IPv6 address ::1. Other names are not resolved to find out.
bool IsLoopbackHost(std::string_view host);

// "host:port", with brackets around IPv6 literals.
std::string JoinHostPort(std::string_view host, std::string_view port);

// One connection. Every operation fails with kTimeout once the deadline has passed, so a
// silent or slow peer cannot hold the caller longer than it asked for.
class Conn {
 public:
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Resolves `host` and connects to each address in turn until one answers. The
  // connection keeps `deadline` until SetDeadline changes it.
  // Errors read "cannot connect to <host:port>: <reason>".
  static Result<std::unique_ptr<Conn>> Dial(std::string_view host, uint16_t port,
                                            Deadline deadline);

  // A connection whose peer sent `bytes` and closed; nothing can be written. Lets the readers
  // that sit on a connection be exercised without a socket (fuzzing).
  static std::unique_ptr<Conn> FromBytes(std::string bytes);

  void SetDeadline(Deadline deadline) { deadline_ = deadline; }
  Deadline GetDeadline() const { return deadline_; }

  // Client TLS handshake over the open connection. The certificate chain is verified
  // against the trusted CAs (SSL_CERT_FILE when set, else the system store) and the
  // certificate must name `server_name` (a DNS name or an IP address). Refused when bytes
  // already sit unread in the buffer: they came in clear text and must not be taken as
  // part of the encrypted stream.
  Status StartTLS(std::string_view server_name);
  bool IsTLS() const { return ssl_ != nullptr; }

  Status Write(std::string_view data);

  // One line without its "\n" (a preceding "\r" is kept). Fails on end of input before the
  // line end and when the line exceeds `max_len` bytes.
  Result<std::string> ReadLine(size_t max_len);
  // Exactly `n` bytes. `progress`, when set, is told how many have arrived after each read.
  Result<std::string> ReadFull(size_t n,
                               const std::function<void(size_t received)>& progress = nullptr);
  // Appends what arrives until end of input (true) or until `out` holds more than `max_len`
  // bytes (false: reading stops there, at most one buffer past the limit).
  Result<bool> ReadToEnd(std::string& out, size_t max_len);

  size_t Buffered() const { return buf_.size() - pos_; }
  void Close();

 private:
  Conn(platform::SocketHandle fd, std::string addr) : fd_(std::move(fd)), addr_(std::move(addr)) {}
  // Reads more bytes into the buffer; false at end of input.
  Result<bool> fill();
  Result<size_t> readSome(char* dst, size_t n);
  Result<std::string> readLarge(size_t n, const std::function<void(size_t received)>& progress);
  Status waitFor(bool want_write);
  Error ioError(std::string_view op, const Error& reason) const;

  platform::SocketHandle fd_;
  std::string addr_;
  ::ssl_st* ssl_ = nullptr;
  ::ssl_ctx_st* ctx_ = nullptr;
  Deadline deadline_ = Deadline::max();
  bool peer_closed_ = false;  // FromBytes: the buffer is all there is
  std::string buf_;
  size_t pos_ = 0;
};

}  // namespace torvane::net
