#include "net/conn.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/errno_text.hpp"
#include "platform/fs.hpp"

namespace torvane::net {

const ErrorKind kTimeout{"i/o timeout"};
const ErrorKind kTLS{"tls handshake failed"};

namespace {

constexpr size_t kReadChunk = size_t{16} * 1024;

// Writing to a socket the peer has closed raises SIGPIPE, which would kill the program.
// libssl writes with write(2), so the signal is held for this thread while we write and
// any pending one is consumed before it is released.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        struct timespec zero {};
        sigtimedwait(&set, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_;
  bool was_pending_ = false;
};

int remainingMs(Deadline deadline) {
  if (deadline == Deadline::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Round up so a wait never ends just before the deadline and spins.
  return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

// Waits until `fd` is ready; false when the deadline passed first.
Result<bool> pollFd(int fd, short events, Deadline deadline) {
  for (;;) {
    int ms = remainingMs(deadline);
    if (ms == 0) return false;
    struct pollfd p {
      fd, events, 0
    };
    int n = ::poll(&p, 1, ms);
    if (n > 0) return true;
    if (n == 0) continue;  // re-check the clock
    if (errno == EINTR) continue;
    return Fail(fmt::format("poll: {}", platform::ErrnoText(errno)));
  }
}

Error timeoutError(std::string_view op) {
  return Error::WithCause(fmt::format("{}: {}", op, kTimeout.text), Error(kTimeout));
}

std::string opensslErrors() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    const char* reason = ERR_reason_error_string(e);
    out += reason ? reason : buf;
  }
  return out;
}

Result<int> connectOne(const struct addrinfo* ai, Deadline deadline) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return Fail(fmt::format("socket: {}", platform::ErrnoText(errno)));
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      int err = errno;
      ::close(fd);
      return Fail(fmt::format("connect: {}", platform::ErrnoText(err)));
    }
    auto ready = pollFd(fd, POLLOUT, deadline);
    if (!ready || !*ready) {
      ::close(fd);
      if (!ready) return Fail(ready.error());
      return Fail(Error(kTimeout));
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      ::close(fd);
      return Fail(fmt::format("connect: {}", platform::ErrnoText(err)));
    }
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Loads SSL_CERT_FILE (and SSL_CERT_DIR) when set, else the system store.
Status loadTrust(SSL_CTX* ctx) {
  auto file = platform::Getenv("SSL_CERT_FILE");
  auto dir = platform::Getenv("SSL_CERT_DIR");
  if ((file && !file->empty()) || (dir && !dir->empty())) {
    const char* f = file && !file->empty() ? file->c_str() : nullptr;
    const char* d = dir && !dir->empty() ? dir->c_str() : nullptr;
    if (SSL_CTX_load_verify_locations(ctx, f, d) != 1) {
      return Failf("loading CA certificates from {}: {}", f ? f : d, opensslErrors());
    }
    return Ok();
  }
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    return Failf("loading system CA certificates: {}", opensslErrors());
  }
  return Ok();
}

}  // namespace

Deadline After(std::chrono::milliseconds timeout) { return Clock::now() + timeout; }

bool IsIPLiteral(std::string_view host) {
  std::string h(host);
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

bool IsLoopbackHost(std::string_view host) {
  static constexpr std::string_view kLocalhost = "localhost";
  if (host.size() == kLocalhost.size() &&
      std::equal(host.begin(), host.end(), kLocalhost.begin(),
                 [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
    return true;
  }
  std::string h(host);
  struct in_addr v4 {};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  struct in6_addr v6 {};
  return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

Result<std::unique_ptr<Conn>> Conn::Dial(std::string_view host, uint16_t port, Deadline deadline) {
  std::string addr = JoinHostPort(host, std::to_string(port));
  auto fail = [&](std::string_view reason) { return Failf("dial tcp {}: {}", addr, reason); };
  if (host.empty()) return fail("missing host");
  if (host.find('\0') != std::string_view::npos) return fail("invalid host");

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
    return fail(fmt::format("lookup {}: {}", host,
                            rc == EAI_SYSTEM ? platform::ErrnoText(errno) : gai_strerror(rc)));
  }
  std::unique_ptr<struct addrinfo, void (*)(struct addrinfo*)> owner(list, ::freeaddrinfo);

  Error last(std::string("no addresses"));
  for (const struct addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    auto fd = connectOne(ai, deadline);
    if (fd) {
      std::unique_ptr<Conn> conn(new Conn(*fd, addr));
      conn->SetDeadline(deadline);
      return conn;
    }
    if (Is(fd.error(), kTimeout)) {
      return Fail(
          Error::WithCause(fmt::format("dial tcp {}: {}", addr, kTimeout.text), Error(kTimeout)));
    }
    last = fd.error();
  }
  return fail(last.Message());
}

Conn::~Conn() { Close(); }

void Conn::Close() {
  if (ssl_ != nullptr) {
    // A best-effort close_notify; the peer may already be gone.
    SigpipeGuard guard;
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_ != nullptr) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Error Conn::ioError(std::string_view op, int err) const {
  return Error(fmt::format("{} tcp {}: {}", op, addr_, platform::ErrnoText(err)));
}

Status Conn::waitFor(bool want_write) {
  auto ready = pollFd(fd_, want_write ? POLLOUT : POLLIN, deadline_);
  if (!ready) return Fail(ready.error());
  if (!*ready) {
    return Fail(timeoutError(fmt::format("{} tcp {}", want_write ? "write" : "read", addr_)));
  }
  return Ok();
}

Status Conn::StartTLS(std::string_view server_name) {
  if (fd_ < 0) return Fail("tls: connection closed");
  if (ssl_ != nullptr) return Fail("tls: already started");
  if (Buffered() != 0) return Fail("tls: unexpected data received before the handshake");
  auto fail = [&](std::string_view reason) {
    return Fail(
        Error::WithCause(fmt::format("tls handshake with {}: {}", addr_, reason), Error(kTLS)));
  };

  ctx_ = SSL_CTX_new(TLS_client_method());
  if (ctx_ == nullptr) return fail(opensslErrors());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  // Servers that close without close_notify are common; body lengths guard against
  // truncation where it matters.
  SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (auto trust = loadTrust(ctx_); !trust) return fail(trust.error().Message());

  ssl_ = SSL_new(ctx_);
  if (ssl_ == nullptr) return fail(opensslErrors());
  SSL_set_fd(ssl_, fd_);
  std::string name(server_name);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (IsIPLiteral(name)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) return fail("bad address");
  } else {
    if (name.empty()) return fail("no server name to verify");
    if (SSL_set_tlsext_host_name(ssl_, name.c_str()) != 1 ||
        SSL_set1_host(ssl_, name.c_str()) != 1) {
      return fail(opensslErrors());
    }
  }

  SigpipeGuard guard;
  for (;;) {
    ERR_clear_error();
    int rc = SSL_connect(ssl_);
    if (rc == 1) break;
    int err = SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      auto ready = pollFd(fd_, err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline_);
      if (!ready) return fail(ready.error().Message());
      if (!*ready) {
        return Fail(Error::WithCause(fmt::format("tls handshake with {}: {}", addr_, kTimeout.text),
                                     Error(kTimeout)));
      }
      continue;
    }
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
      return fail(
          fmt::format("certificate verify failed: {}", X509_verify_cert_error_string(verify)));
    }
    std::string detail = opensslErrors();
    if (detail.empty()) detail = err == SSL_ERROR_SYSCALL ? "connection closed" : "failed";
    return fail(detail);
  }
  return Ok();
}

Status Conn::Write(std::string_view data) {
  if (fd_ < 0) return Fail(fmt::format("write tcp {}: connection closed", addr_));
  SigpipeGuard guard;
  while (!data.empty()) {
    if (Clock::now() >= deadline_) return Fail(timeoutError(fmt::format("write tcp {}", addr_)));
    if (ssl_ != nullptr) {
      size_t written = 0;
      ERR_clear_error();
      int rc = SSL_write_ex(ssl_, data.data(), data.size(), &written);
      if (rc == 1) {
        data.remove_prefix(written);
        continue;
      }
      int err = SSL_get_error(ssl_, rc);
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (auto w = waitFor(err == SSL_ERROR_WANT_WRITE); !w) return w;
        continue;
      }
      std::string detail = opensslErrors();
      return Failf("write tls {}: {}", addr_, detail.empty() ? "connection closed" : detail);
    }
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto w = waitFor(true); !w) return w;
      continue;
    }
    return Fail(ioError("write", errno));
  }
  return Ok();
}

Result<size_t> Conn::readSome(char* dst, size_t n) {
  for (;;) {
    if (Clock::now() >= deadline_) return Fail(timeoutError(fmt::format("read tcp {}", addr_)));
    if (ssl_ != nullptr) {
      size_t got = 0;
      ERR_clear_error();
      int rc = SSL_read_ex(ssl_, dst, n, &got);
      if (rc == 1) return got;
      int err = SSL_get_error(ssl_, rc);
      if (err == SSL_ERROR_ZERO_RETURN) return size_t{0};
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        SigpipeGuard guard;
        if (auto w = waitFor(err == SSL_ERROR_WANT_WRITE); !w) return Fail(w.error());
        continue;
      }
      if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return size_t{0};
      std::string detail = opensslErrors();
      return Failf("read tls {}: {}", addr_, detail.empty() ? "connection reset" : detail);
    }
    ssize_t got = ::recv(fd_, dst, n, 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto w = waitFor(false); !w) return Fail(w.error());
      continue;
    }
    return Fail(ioError("read", errno));
  }
}

Result<bool> Conn::fill() {
  if (fd_ < 0) return Fail(fmt::format("read tcp {}: connection closed", addr_));
  if (pos_ > 0 && (pos_ == buf_.size() || pos_ >= kReadChunk)) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  size_t old = buf_.size();
  buf_.resize(old + kReadChunk);
  auto got = readSome(buf_.data() + old, kReadChunk);
  buf_.resize(old + (got ? *got : 0));
  if (!got) return Fail(got.error());
  return *got > 0;
}

Result<std::string> Conn::ReadLine(size_t max_len) {
  size_t scanned = 0;  // bytes after pos_ known to hold no line end (fill() may move pos_)
  for (;;) {
    size_t nl = buf_.find('\n', pos_ + scanned);
    if (nl != std::string::npos) {
      if (nl - pos_ > max_len) return Failf("read tcp {}: line too long", addr_);
      std::string line = buf_.substr(pos_, nl - pos_);
      pos_ = nl + 1;
      return line;
    }
    if (buf_.size() - pos_ > max_len) return Failf("read tcp {}: line too long", addr_);
    scanned = buf_.size() - pos_;
    auto more = fill();
    if (!more) return Fail(more.error());
    if (!*more) return Failf("read tcp {}: unexpected end of input", addr_);
  }
}

Result<std::string> Conn::ReadFull(size_t n) {
  // One allocation for a large body instead of repeated doubling and copying.
  if (n > kReadChunk && buf_.capacity() < pos_ + n + kReadChunk) {
    buf_.reserve(pos_ + n + kReadChunk);
  }
  while (Buffered() < n) {
    auto more = fill();
    if (!more) return Fail(more.error());
    if (!*more) return Failf("read tcp {}: unexpected end of input", addr_);
  }
  if (pos_ == 0 && buf_.size() == n) {
    std::string out = std::move(buf_);
    buf_.clear();
    return out;
  }
  std::string out = buf_.substr(pos_, n);
  pos_ += n;
  return out;
}

Result<bool> Conn::ReadToEnd(std::string& out, size_t max_len) {
  for (;;) {
    out.append(buf_, pos_, std::string::npos);
    buf_.clear();
    pos_ = 0;
    if (out.size() > max_len) return false;
    auto more = fill();
    if (!more) return Fail(more.error());
    if (!*more) return true;
  }
}

}  // namespace torvane::net
