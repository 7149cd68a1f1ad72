// A minimal HTTP/1.1 client for GET requests over plain TCP or verified TLS.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace torvane::net {

class Conn;

using Headers = std::vector<std::pair<std::string, std::string>>;

// A body longer than the caller's limit: refused as soon as the length is known (a
// Content-Length over the limit) or once the bytes read pass it, so an endless body costs no
// more than the limit.
extern const ErrorKind kBodyTooLarge;  // "response body too large"

struct Response {
  int status_code = 0;
  std::string status;  // code and reason phrase, "503 Service Unavailable"
  Headers headers;     // as received, names in their original case
  std::string body;
  std::string url;  // address of the final response, after redirects

  // First header with that name (compared without case), or "".
  std::string Header(std::string_view name) const;
};

class Client {
 public:
  // `timeout` bounds the whole exchange of one Get: connection, TLS, redirects, headers
  // and body together.
  explicit Client(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  // GETs `url`, following up to 10 redirects that stay on http or https. Plain http is only
  // spoken to loopback hosts (IsLoopbackHost), and a redirect never leads from https to
  // http: both are refused before connecting. Headers that carry credentials (Authorization,
  // Cookie) are dropped when a redirect leaves the host. A body of more than `max_body` bytes
  // fails with kBodyTooLarge. Errors read `Get "<url>": <reason>`; a passed deadline is
  // Is(kTimeout).
  Result<Response> Get(std::string_view url, size_t max_body, const Headers& headers = {}) const;
  // The same, telling `progress` how much of a body of known length has arrived (bytes so far,
  // the length) as it arrives.
  using Progress = std::function<void(size_t received, size_t total)>;
  Result<Response> Get(std::string_view url, size_t max_body, const Progress& progress) const;

  std::chrono::milliseconds Timeout() const { return timeout_; }

  static constexpr int kMaxRedirects = 10;

 private:
  Result<Response> get(std::string_view url, size_t max_body, const Headers& headers,
                       const Progress& progress) const;
  std::chrono::milliseconds timeout_;
};

// Reads one response from `conn`: status line, headers (interim 1xx answers skipped) and a body
// of at most `max_body` bytes framed by chunks, Content-Length or the end of input.
Result<Response> ReadResponse(Conn& conn, size_t max_body,
                              const Client::Progress& progress = nullptr);

}  // namespace torvane::net
