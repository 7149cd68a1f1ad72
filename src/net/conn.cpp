/*
 * Moves bytes over a TCP socket, or over TLS on top of it once ssl_ is set, under one deadline
 * shared by reads and writes. Dial opens the socket, and StartTLS has to run before any received
 * bytes sit in the buffer. Reads take bytes from buf_ starting at pos_ and get more through fill,
 * which calls readSome; large bodies bypass the buffer and call readSome directly. When the socket
 * or OpenSSL cannot proceed yet, the code waits for readiness until the deadline and tries again.
 */
#include "net/conn.hpp"

#include <fmt/core.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "platform/cert_store.hpp"
#include "platform/fs.hpp"
#include "platform/large_buffer.hpp"
#include "platform/signals.hpp"
#include "platform/socket.hpp"

namespace torvane::net {

const ErrorKind kTimeout{"i/o timeout"};
const ErrorKind kTLS{"tls handshake failed"};

namespace {

constexpr size_t kReadChunk = size_t{16} * 1024;

// kTimeout is attached as the cause, so callers can test for the kind while the text still names
// the operation, as in "read tcp host:443: i/o timeout".
Error timeoutError(std::string_view op) {
  return Error::WithCause(fmt::format("{}: {}", op, kTimeout.text), Error(kTimeout));
}

// Empties the calling thread's OpenSSL error queue and joins the reasons with "; ". The result is
// empty when nothing was queued, which callers use to choose their own wording.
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

// Loads SSL_CERT_FILE (and SSL_CERT_DIR) when set, else the system store: OpenSSL's default
// paths, or the certificates the platform layer reads from the system's stores.
Status loadTrust(SSL_CTX* ctx) {
  auto file = platform::Getenv("SSL_CERT_FILE");
  auto dir = platform::Getenv("SSL_CERT_DIR");
  // A variable set to an empty string counts as unset. When either one has a value, it replaces
  // the system store and is not added to it.
  if ((file && !file->empty()) || (dir && !dir->empty())) {
    const char* f = file && !file->empty() ? file->c_str() : nullptr;
    const char* d = dir && !dir->empty() ? dir->c_str() : nullptr;
    if (SSL_CTX_load_verify_locations(ctx, f, d) != 1) {
      return Failf("loading CA certificates from {}: {}", f ? f : d, opensslErrors());
    }
    return Ok();
  }
  auto system = platform::SystemCertificates();
  if (!system) return Wrap(system.error(), "loading system CA certificates");
  // SystemCertificates has three outcomes: an error, no list, which means OpenSSL's default paths
  // are used, or a list of DER certificates to add by hand.
  if (!*system) {
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
      return Failf("loading system CA certificates: {}", opensslErrors());
    }
    return Ok();
  }
  // The system's own stores (Windows): each certificate into the context's store; one that
  // does not parse, or is there twice, is skipped.
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (const auto& der : **system) {
    // d2i_X509 advances the pointer it is given, so it gets this local one.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (cert == nullptr) continue;
    X509_STORE_add_cert(store, cert);
    // The store takes its own reference when it adds a certificate, so this releases only the
    // local one.
    X509_free(cert);
  }
  // Skipped certificates leave entries in the error queue, which would otherwise show up as the
  // reason for a later, unrelated TLS failure.
  ERR_clear_error();
  return Ok();
}

}  // namespace

Deadline After(std::chrono::milliseconds timeout) { return Clock::now() + timeout; }

bool IsIPLiteral(std::string_view host) { return platform::IsIPLiteral(host); }

// The name is compared as a whole and without regard to case: "LocalHost" passes,
// "localhost.example" goes on to the address check.
bool IsLoopbackHost(std::string_view host) {
  static constexpr std::string_view kLocalhost = "localhost";
  if (strings::EqualFold(host, kLocalhost)) return true;
  return platform::IsLoopbackAddress(host);
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  // A colon in the host can only come from an IPv6 literal, so "::1" and "443" give "[::1]:443",
  // where the port stays distinguishable.
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

Result<std::unique_ptr<Conn>> Conn::Dial(std::string_view host, uint16_t port, Deadline deadline) {
  std::string addr = JoinHostPort(host, std::to_string(port));
  auto fail = [&](std::string_view reason) {
    return Failf("cannot connect to {}: {}", addr, reason);
  };
  if (host.empty()) return fail("missing host");
  // An embedded zero byte would end the name early in C interfaces, so a different host than the
  // one given could be looked up.
  if (host.find('\0') != std::string_view::npos) return fail("invalid host");

  auto fd = platform::ConnectTcp(host, port, deadline);
  if (!fd) {
    if (Is(fd.error(), platform::kConnectTimedOut)) {
      // The platform's own timeout kind is translated to kTimeout, so callers have one kind to
      // test for connecting, reading and writing.
      return Fail(Error::WithCause(fmt::format("cannot connect to {}: {}", addr, kTimeout.text),
                                   Error(kTimeout)));
    }
    return fail(fd.error().Message());
  }
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<Conn> conn(new Conn(std::move(*fd), addr));
  conn->SetDeadline(deadline);
  return conn;
}

// peer_closed_ stands in for the missing socket: it lets fill get past its check for a valid
// handle and makes readSome report end of input once the buffer is used up.
std::unique_ptr<Conn> Conn::FromBytes(std::string bytes) {
  std::unique_ptr<Conn> conn(new Conn(platform::SocketHandle(), "memory"));
  conn->buf_ = std::move(bytes);
  conn->peer_closed_ = true;
  return conn;
}

Conn::~Conn() { Close(); }

// The order matters: SSL_shutdown still writes to the socket, so the handle is dropped last.
// Pointers are set to null, so a second call, such as the destructor's after an explicit Close,
// does not free them again. Bytes already in buf_ are kept.
void Conn::Close() {
  if (ssl_ != nullptr) {
    // A best-effort close_notify; the peer may already be gone.
    platform::BrokenPipeGuard guard;
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_ != nullptr) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  fd_ = platform::SocketHandle();
}

Error Conn::ioError(std::string_view op, const Error& reason) const {
  return Error(fmt::format("{} tcp {}: {}", op, addr_, reason.Message()));
}

// WaitReady reports a failed wait as an error and a passed deadline as false; only the second
// becomes kTimeout.
Status Conn::waitFor(bool want_write) {
  auto ready = platform::WaitReady(fd_, want_write, deadline_);
  if (!ready) return Fail(ready.error());
  if (!*ready) {
    return Fail(timeoutError(fmt::format("{} tcp {}", want_write ? "write" : "read", addr_)));
  }
  return Ok();
}

Status Conn::StartTLS(std::string_view server_name) {
  if (!fd_.valid()) return Fail("tls: connection closed");
  if (ssl_ != nullptr) return Fail("tls: already started");
  if (Buffered() != 0) return Fail("tls: unexpected data received before the handshake");
  auto fail = [&](std::string_view reason) {
    return Fail(
        Error::WithCause(fmt::format("tls handshake with {}: {}", addr_, reason), Error(kTLS)));
  };

  // From here on a failed return leaves ctx_, and ssl_ if created, in the object; Close frees
  // them.
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (ctx_ == nullptr) return fail(opensslErrors());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  // With SSL_VERIFY_PEER and no callback, a chain or name that does not verify makes SSL_connect
  // itself fail.
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  // Servers that close without close_notify are common; body lengths guard against
  // truncation where it matters.
  SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (auto trust = loadTrust(ctx_); !trust) return fail(trust.error().Message());

  ssl_ = SSL_new(ctx_);
  if (ssl_ == nullptr) return fail(opensslErrors());
  // SSL_set_fd does not take ownership of the descriptor; fd_ keeps it, and has to stay open as
  // long as ssl_ is used.
  SSL_set_fd(ssl_, static_cast<int>(fd_.native()));
  std::string name(server_name);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // Refuses wildcards that cover part of a label, such as "w*.example.com"; "*.example.com" still
  // matches.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address is matched against the certificate's IP entries. No server name is sent for it,
  // because that TLS extension carries DNS names only.
  if (IsIPLiteral(name)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) return fail("bad address");
  } else {
    // OpenSSL takes an empty host name as a request to skip the name check, so a trusted
    // certificate for any host would pass.
    if (name.empty()) return fail("no server name to verify");
    // The first call tells the server which name is wanted; the second sets the name the
    // certificate must match. Neither implies the other.
    if (SSL_set_tlsext_host_name(ssl_, name.c_str()) != 1 ||
        SSL_set1_host(ssl_, name.c_str()) != 1) {
      return fail(opensslErrors());
    }
  }

  platform::BrokenPipeGuard guard;
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so an old entry would make a plain
    // "want read" look like a failure. The read and write loops clear it for the same reason.
    ERR_clear_error();
    int rc = SSL_connect(ssl_);
    if (rc == 1) break;
    int err = SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      auto ready = platform::WaitReady(fd_, err == SSL_ERROR_WANT_WRITE, deadline_);
      if (!ready) return fail(ready.error().Message());
      if (!*ready) {
        // A timeout here carries kTimeout, not the kTLS that other handshake failures get.
        return Fail(Error::WithCause(fmt::format("tls handshake with {}: {}", addr_, kTimeout.text),
                                     Error(kTimeout)));
      }
      continue;
    }
    // The verify result is looked at before the error queue because it names the exact problem,
    // such as an expired certificate.
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
      auto failed =
          fail(fmt::format("certificate verify failed: {}", X509_verify_cert_error_string(verify)));
      // A chain that ends in no known root is most often a company's or a test server's own CA.
      if (verify == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
          verify == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
          verify == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
          verify == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT) {
        return Fail(failed.error().WithHint("set SSL_CERT_FILE to trust a private CA"));
      }
      return failed;
    }
    std::string detail = opensslErrors();
    if (detail.empty()) detail = err == SSL_ERROR_SYSCALL ? "connection closed" : "failed";
    return fail(detail);
  }
  return Ok();
}

// Returns success only when all of `data` has been handed over. On failure, part of it may already
// have been sent.
Status Conn::Write(std::string_view data) {
  if (!fd_.valid()) return Fail(fmt::format("write tcp {}: connection closed", addr_));
  platform::BrokenPipeGuard guard;
  while (!data.empty()) {
    // Checked on each pass, because a peer that keeps accepting small pieces would never lead to
    // waitFor, the other place where the deadline counts.
    if (Clock::now() >= deadline_) return Fail(timeoutError(fmt::format("write tcp {}", addr_)));
    if (ssl_ != nullptr) {
      size_t written = 0;
      ERR_clear_error();
      // After a "want" result OpenSSL expects the same write to be repeated. `data` shrinks only
      // on success, so the retry passes the same pointer and length.
      int rc = SSL_write_ex(ssl_, data.data(), data.size(), &written);
      if (rc == 1) {
        data.remove_prefix(written);
        continue;
      }
      int err = SSL_get_error(ssl_, rc);
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        // A TLS write may have to wait for incoming data, so the direction comes from OpenSSL and
        // not from the operation.
        if (auto w = waitFor(err == SSL_ERROR_WANT_WRITE); !w) return w;
        continue;
      }
      std::string detail = opensslErrors();
      return Failf("write tls {}: {}", addr_, detail.empty() ? "connection closed" : detail);
    }
    auto sent = platform::SendSome(fd_, data);
    if (!sent) return Fail(ioError("write", sent.error()));
    // An empty optional means the socket takes nothing right now, which is not an error.
    if (*sent) {
      data.remove_prefix(**sent);
      continue;
    }
    if (auto w = waitFor(true); !w) return w;
  }
  return Ok();
}

// Returns as soon as some bytes are there, so it may give fewer than `n`. Zero means end of input,
// so callers must pass an `n` above zero to tell the two apart.
Result<size_t> Conn::readSome(char* dst, size_t n) {
  if (peer_closed_) return size_t{0};
  for (;;) {
    if (Clock::now() >= deadline_) return Fail(timeoutError(fmt::format("read tcp {}", addr_)));
    if (ssl_ != nullptr) {
      size_t got = 0;
      ERR_clear_error();
      int rc = SSL_read_ex(ssl_, dst, n, &got);
      if (rc == 1) return got;
      int err = SSL_get_error(ssl_, rc);
      // The peer ended the stream with close_notify.
      if (err == SSL_ERROR_ZERO_RETURN) return size_t{0};
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        platform::BrokenPipeGuard guard;
        if (auto w = waitFor(err == SSL_ERROR_WANT_WRITE); !w) return Fail(w.error());
        continue;
      }
      // A system-level result with no queued error is taken as end of input too. The readers that
      // know how many bytes they need report the shortfall themselves.
      if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return size_t{0};
      std::string detail = opensslErrors();
      return Failf("read tls {}: {}", addr_, detail.empty() ? "connection reset" : detail);
    }
    auto got = platform::ReceiveSome(fd_, dst, n);
    if (!got) return Fail(ioError("read", got.error()));
    if (*got) return **got;
    if (auto w = waitFor(false); !w) return Fail(w.error());
  }
}

Result<bool> Conn::fill() {
  if (!fd_.valid() && !peer_closed_)
    return Fail(fmt::format("read tcp {}: connection closed", addr_));
  // Used bytes are removed only when nothing follows them or when 16 KiB have piled up, so many
  // short lines do not shift the rest each time. With pos_ 100 and 5000 bytes held, nothing moves.
  // As pos_ can change here, callers must keep offsets relative to it.
  if (pos_ > 0 && (pos_ == buf_.size() || pos_ >= kReadChunk)) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  size_t old = buf_.size();
  // Grown without zero-filling: the read overwrites the new room, and only what it wrote stays.
  Result<size_t> got = size_t{0};
  // The callback returns the final size: `old` plus what was read, or just `old` on failure, which
  // keeps the unread bytes. The read's result leaves through `got`.
  buf_.resize_and_overwrite(old + kReadChunk, [&](char* data, size_t) {
    got = readSome(data + old, kReadChunk);
    return old + (got ? *got : 0);
  });
  if (!got) return Fail(got.error());
  return *got > 0;
}

Result<std::string> Conn::ReadLine(size_t max_len) {
  size_t scanned = 0;  // bytes after pos_ known to hold no line end (fill() may move pos_)
  for (;;) {
    // The search resumes after the bytes already looked at, so a long line arriving in small
    // pieces is not scanned from its start each time.
    size_t nl = buf_.find('\n', pos_ + scanned);
    if (nl != std::string::npos) {
      // Needed besides the check below, because an overlong line can arrive complete with its line
      // end in one read.
      if (nl - pos_ > max_len) return Failf("read tcp {}: line too long", addr_);
      std::string line = buf_.substr(pos_, nl - pos_);
      pos_ = nl + 1;
      return line;
    }
    // Stops a peer that sends no line end from growing the buffer without limit.
    if (buf_.size() - pos_ > max_len) return Failf("read tcp {}: line too long", addr_);
    scanned = buf_.size() - pos_;
    auto more = fill();
    if (!more) return Fail(more.error());
    if (!*more) return Failf("read tcp {}: unexpected end of input", addr_);
  }
}

Result<std::string> Conn::ReadFull(size_t n, const std::function<void(size_t received)>& progress) {
  // The choice depends on what is still missing, not on `n`: with 5000 bytes buffered, 20000 lacks
  // 15000 and goes through the buffer, while 30000 lacks 25000 and goes to readLarge. The min
  // keeps the subtraction from wrapping when more than `n` is buffered.
  if (n - std::min(n, Buffered()) > kReadChunk) return readLarge(n, progress);
  while (Buffered() < n) {
    auto more = fill();
    if (!more) return Fail(more.error());
    if (!*more) return Failf("read tcp {}: unexpected end of input", addr_);
    // fill may read past the end of this body, so the count is capped at `n`.
    if (progress) progress(std::min(Buffered(), n));
  }
  // When the buffer holds exactly the answer it is moved out, not copied. The clear gives the
  // moved-from string a defined, empty state.
  if (pos_ == 0 && buf_.size() == n) {
    std::string out = std::move(buf_);
    buf_.clear();
    return out;
  }
  std::string out = buf_.substr(pos_, n);
  pos_ += n;
  return out;
}

// A large body is read straight into the string that is returned: one allocation, no copy out
// of the connection's buffer and no zero-filling of memory the reads overwrite anyway.
Result<std::string> Conn::readLarge(size_t n,
                                    const std::function<void(size_t received)>& progress) {
  std::string out;
  Status status = Ok();
  // The callback can return only a length, so failures are carried out in `status`. It must not
  // throw, and that holds for `progress` too, which runs inside it.
  out.resize_and_overwrite(n, [&](char* data, size_t) {
    platform::AdviseHugePages(data, n);  // before the first touch
    size_t have = std::min(Buffered(), n);
    std::memcpy(data, buf_.data() + pos_, have);
    pos_ += have;
    while (have < n) {
      // Asks for no more than the body still lacks, so bytes that follow it stay in the socket or
      // in OpenSSL for the next read.
      auto got = readSome(data + have, n - have);
      if (!got) {
        status = Fail(got.error());
        break;
      }
      if (*got == 0) {
        status = Failf("read tcp {}: unexpected end of input", addr_);
        break;
      }
      have += *got;
      if (progress) progress(have);
    }
    return have;
  });
  if (!status) return Fail(status.error());
  return out;
}

// The limit applies to the whole of `out`, including what it held before the call. With max_len
// 100, exactly 100 bytes can still end in true, while 101 give false. On an error, the bytes read
// so far stay in `out`.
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
