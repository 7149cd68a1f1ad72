/*
 * Performs HTTP GET requests, following redirects, with a new connection for each hop. Client::get
 * checks the scheme and transport of the current URL, then roundTrip builds the request, dials,
 * starts TLS for https, writes and hands the connection to ReadResponse. That reads status line,
 * headers and body in this order, since the first two decide how the body is framed. One deadline
 * covers the whole chain of hops, and max_body limits the body of each response.
 */
#include "net/http.hpp"

#include <fmt/core.h>

#include <charconv>

#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "net/conn.hpp"
#include "net/url.hpp"

namespace torvane::net {

const ErrorKind kBodyTooLarge{"response body too large"};

namespace {

constexpr size_t kMaxLine = size_t{64} * 1024;
constexpr size_t kMaxHeaderBytes = size_t{256} * 1024;

// Optional white space around a header value; a stray CR before the line end goes with it.
std::string_view trim(std::string_view s) {
  return strings::TrimRight(strings::TrimLeft(s, " \t"), " \t\r");
}

// Applied both to names being sent and to names received. Spaces, control characters, non-ASCII
// bytes and separators are refused, so "Content Type" fails.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f ||
        std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool hasHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (strings::EqualFold(k, name)) return true;
  }
  return false;
}

Result<std::string> buildRequest(const URL& url, const Headers& headers) {
  std::string req = "GET " + url.target + " HTTP/1.1\r\nHost: " + url.HostHeader() + "\r\n";
  for (const auto& [name, value] : headers) {
    if (!isToken(name)) return Failf("invalid header field name {:?}", name);
    // A line break inside a value would end the header early and turn the rest into a header or
    // body of its own.
    if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos) {
      return Failf("invalid header field value for {:?}", name);
    }
    // Both are written by this function, so a caller's version is dropped to avoid sending the
    // field twice.
    if (strings::EqualFold(name, "Host") || strings::EqualFold(name, "Connection")) continue;
    req += name + ": " + value + "\r\n";
  }
  if (!hasHeader(headers, "User-Agent")) req += "User-Agent: torvane\r\n";
  // Asks the server to close after answering, which also lets a body without a stated length end
  // there.
  req += "Connection: close\r\n\r\n";
  return req;
}

std::string stripCR(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Status line "HTTP/1.x 200 OK"; fills code and status text.
Status parseStatusLine(const std::string& line, Response& resp) {
  // The fields sit at fixed places: in "HTTP/1.1 200 OK" the space is at index 8, the code at 9 to
  // 11 and the reason from 13. The shortest accepted line, "HTTP/1.1 200", has 12 characters.
  if (!line.starts_with("HTTP/1.") || line.size() < 12 || line[8] != ' ') {
    return Failf("malformed HTTP response {:?}", line);
  }
  std::string_view code = std::string_view(line).substr(9, 3);
  int value = 0;
  auto [p, ec] = std::from_chars(code.data(), code.data() + 3, value);
  // from_chars stops at the first character that is not a digit, so "20x" is caught by the pointer
  // check. The range refuses "099" and a signed "-10".
  if (ec != std::errc() || p != code.data() + 3 || value < 100 || value > 999 ||
      (line.size() > 12 && line[12] != ' ')) {
    return Failf("malformed HTTP status code {:?}", std::string(code));
  }
  resp.status_code = value;
  std::string_view reason = line.size() > 13 ? std::string_view(line).substr(13) : "";
  // Without a reason the status is the code alone, with no trailing space.
  resp.status = reason.empty() ? std::string(code) : fmt::format("{} {}", code, reason);
  return Ok();
}

Status readHeaders(Conn& conn, Headers& headers) {
  size_t total = 0;
  for (;;) {
    auto line = conn.ReadLine(kMaxLine);
    if (!line) return Fail(line.error());
    std::string text = stripCR(std::move(*line));
    if (text.empty()) return Ok();
    total += text.size();
    // Counts the whole block without line ends, so many short headers are limited as well as a
    // single long one.
    if (total > kMaxHeaderBytes) return Fail("HTTP response headers too large");
    // A line that starts with white space continues the previous value: "a" followed by "\tb"
    // becomes "a b". As the first line it has nothing to continue and fails the name check below.
    if ((text[0] == ' ' || text[0] == '\t') && !headers.empty()) {
      std::string& value = headers.back().second;
      value.push_back(' ');
      value.append(trim(text));
      continue;
    }
    size_t colon = text.find(':');
    // The name must reach right up to the colon, so "Name : x" is refused.
    if (colon == std::string::npos || !isToken(std::string_view(text).substr(0, colon))) {
      return Failf("malformed HTTP header {:?}", text);
    }
    headers.emplace_back(text.substr(0, colon), std::string(trim(text.substr(colon + 1))));
  }
}

// The whole text must be digits of the base. Empty text, a sign, a "0x" prefix, trailing
// characters and values too large for size_t all fail.
Result<size_t> parseSize(std::string_view text, int base) {
  size_t value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) {
    return Failf("invalid {} {:?}", base == 16 ? "chunk size" : "Content-Length",
                 std::string(text));
  }
  return value;
}

// Uses the largest unit that divides evenly, so the limit is shown exactly: 2048 gives "2 KiB",
// 1536 stays "1536 bytes".
std::string sizeText(size_t bytes) {
  if (bytes % (size_t{1} << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes % (size_t{1} << 10) == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

Unexpected tooLarge(size_t max_body) {
  return Fail(
      Error::WithCause(fmt::format("{}: more than {}", kBodyTooLarge.text, sizeText(max_body)),
                       Error(kBodyTooLarge)));
}

Status readChunked(Conn& conn, std::string& body, size_t max_body) {
  for (;;) {
    auto line = conn.ReadLine(kMaxLine);
    if (!line) return Fail(line.error());
    std::string stripped = stripCR(std::move(*line));
    std::string_view size_text = trim(stripped);
    // Drops chunk extensions: "1a;name=x" leaves "1a", which is 26 bytes. Without a semicolon find
    // gives npos and the whole text stays.
    size_text = trim(size_text.substr(0, size_text.find(';')));
    auto size = parseSize(size_text, 16);
    if (!size) return Fail(size.error());
    if (*size == 0) break;
    // The body never passes max_body here, so the subtraction cannot wrap, whereas adding a huge
    // chunk size to the body size could. With a limit of 100 and 90 bytes held, a chunk of 10
    // passes and 11 fails.
    if (*size > max_body - body.size()) return tooLarge(max_body);
    auto data = conn.ReadFull(*size);
    if (!data) return Fail(data.error());
    body += *data;
    // Chunk data is followed by a line end of its own. Anything else on that line means the stated
    // size was wrong.
    auto end = conn.ReadLine(kMaxLine);
    if (!end) return Fail(end.error());
    if (!stripCR(*end).empty()) return Fail("malformed chunked encoding");
  }
  // Trailers are parsed under the same limits as headers and then dropped.
  Headers trailers;
  return readHeaders(conn, trailers);
}

// Every framing is refused as soon as the body is known to pass `max_body`: a Content-Length
// before any byte of the body is read, the others while they are read.
Status readBody(Conn& conn, Response& resp, size_t max_body, const Client::Progress& progress) {
  // These codes have no body, whatever their headers announce.
  if (resp.status_code == 204 || resp.status_code == 304) return Ok();
  std::string te = resp.Header("Transfer-Encoding");
  if (!te.empty()) {
    // Transfer-Encoding takes precedence over Content-Length, and its last coding must be chunked.
    // With no comma, rfind gives npos and adding 1 wraps to 0, so the whole value is used.
    std::string_view last = trim(std::string_view(te).substr(te.rfind(',') + 1));
    if (!strings::EqualFold(last, "chunked"))
      return Failf("unsupported transfer encoding {:?}", te);
    return readChunked(conn, resp.body, max_body);
  }
  std::string length_text;
  for (const auto& [k, v] : resp.headers) {
    if (!strings::EqualFold(k, "Content-Length")) continue;
    // Repeated equal lengths are accepted; differing ones would leave the end of the body
    // ambiguous.
    if (!length_text.empty() && length_text != v) return Fail("conflicting Content-Length");
    length_text = v;
  }
  if (length_text.empty()) {
    // With neither framing header, the body runs until the server closes.
    auto ended = conn.ReadToEnd(resp.body, max_body);
    if (!ended) return Fail(ended.error());
    if (!*ended) return tooLarge(max_body);
    return Ok();
  }
  auto length = parseSize(length_text, 10);
  if (!length) return Fail(length.error());
  if (*length > max_body) return tooLarge(max_body);
  size_t total = *length;
  // Progress is reported only on this path, where the total is known in advance.
  auto data = progress ? conn.ReadFull(total, [&](size_t got) { progress(got, total); })
                       : conn.ReadFull(total);
  if (!data) return Fail(data.error());
  resp.body = std::move(*data);
  return Ok();
}

Result<Response> roundTrip(const URL& url, const Headers& headers, size_t max_body,
                           Deadline deadline, const Client::Progress& progress) {
  // Built before dialing, so an invalid header fails without opening a connection.
  auto request = buildRequest(url, headers);
  if (!request) return Fail(request.error());
  auto conn = Conn::Dial(url.host, url.port, deadline);
  if (!conn) return Fail(conn.error());
  if (url.scheme == "https") {
    // Comes before the write, so that the request, with its headers, is sent only to a server
    // whose certificate names this host.
    if (auto tls = (*conn)->StartTLS(url.host); !tls) return Fail(tls.error());
  }
  if (auto w = (*conn)->Write(*request); !w) return Fail(w.error());
  return ReadResponse(**conn, max_body, progress);
}

// Plain http carries no protection against a network attacker, who could hand over any
// registry, template or credits answer: it is only spoken to this machine.
Status checkTransport(const URL& url) {
  if (url.scheme == "http" && !IsLoopbackHost(url.host)) {
    return Failf("plain http is only allowed to loopback hosts, not {:?}: use https", url.host);
  }
  return Ok();
}

// Other 3xx codes, such as 300 and 304, are returned to the caller as they are.
bool isRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

Result<Response> ReadResponse(Conn& conn, size_t max_body, const Client::Progress& progress) {
  Response resp;
  for (;;) {
    auto line = conn.ReadLine(kMaxLine);
    if (!line) return Fail(line.error());
    // Headers of an interim answer must not mix with those of the final one.
    resp.headers.clear();
    if (auto s = parseStatusLine(stripCR(std::move(*line)), resp); !s) return Fail(s.error());
    if (auto h = readHeaders(conn, resp.headers); !h) return Fail(h.error());
    // Interim answers (100 Continue, 103 Early Hints) precede the real one.
    if (resp.status_code >= 200 || resp.status_code == 101) break;
  }
  if (auto b = readBody(conn, resp, max_body, progress); !b) return Fail(b.error());
  return resp;
}

std::string Response::Header(std::string_view name) const {
  // The first match wins. An absent header and an empty one both give an empty string.
  for (const auto& [k, v] : headers) {
    if (strings::EqualFold(k, name)) return v;
  }
  return {};
}

Result<Response> Client::Get(std::string_view url, size_t max_body,
                             const Progress& progress) const {
  return get(url, max_body, {}, progress);
}

Result<Response> Client::Get(std::string_view url, size_t max_body, const Headers& headers) const {
  return get(url, max_body, headers, nullptr);
}

Result<Response> Client::get(std::string_view url, size_t max_body, const Headers& headers,
                             const Progress& progress) const {
  // Taken once, before the loop, so redirects do not extend the time allowed.
  Deadline deadline = After(timeout_);
  auto parsed = ParseURL(url);
  if (!parsed)
    return WrapF(parsed.error(), "Get {:?}: {}", std::string(url), parsed.error().Message());
  URL current = std::move(*parsed);
  // A copy, because a redirect to another host removes entries from it.
  Headers sent = headers;
  for (int redirects = 0;; ++redirects) {
    std::string where = current.String();
    if (current.scheme != "http" && current.scheme != "https") {
      return Failf("Get {:?}: unsupported protocol scheme {:?}", where, current.scheme);
    }
    // Runs for each hop, so a redirect target has to meet the same rule as the first URL.
    if (auto st = checkTransport(current); !st) {
      return WrapF(st.error(), "Get {:?}: {}", where, st.error().Message());
    }
    auto resp = roundTrip(current, sent, max_body, deadline, progress);
    if (!resp) return WrapF(resp.error(), "Get {:?}: {}", where, resp.error().Message());
    std::string location = resp->Header("Location");
    // A redirect code without a Location cannot be followed, so it is returned as the answer. The
    // url set here is the one that answered, not the one asked for.
    if (!isRedirect(resp->status_code) || location.empty()) {
      resp->url = std::move(where);
      return std::move(*resp);
    }
    // Tested after the answer, so kMaxRedirects redirects are followed and the next one fails.
    if (redirects == kMaxRedirects) {
      return Failf("Get {:?}: stopped after {} redirects", where, kMaxRedirects);
    }
    // Location may be relative, so it is resolved against the URL that sent it.
    auto next = ResolveReference(current, location);
    if (!next) return WrapF(next.error(), "Get {:?}: {}", where, next.error().Message());
    if (next->scheme != "http" && next->scheme != "https") {
      return Failf("Get {:?}: redirect to unsupported protocol scheme {:?}", location,
                   next->scheme);
    }
    // Also refuses loopback targets, which checkTransport alone would let through.
    if (current.scheme == "https" && next->scheme == "http") {
      return Failf("Get {:?}: refusing redirect from https to http ({:?})", where, next->String());
    }
    // Credentials were meant for the first host. Once removed they stay removed, even if a later
    // redirect leads back there.
    if (next->host != current.host) {
      std::erase_if(sent, [](const auto& h) {
        return strings::EqualFold(h.first, "Authorization") ||
               strings::EqualFold(h.first, "Cookie");
      });
    }
    current = std::move(*next);
  }
}

}  // namespace torvane::net
