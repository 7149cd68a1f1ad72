/*
 * Splits an absolute URL into scheme, host, port and request target, and resolves a redirect's
 * reference against such a URL. ParseURL checks the host and port and percent-encodes the target
 * so that it fits on a request line. ResolveReference hands references with a scheme or a leading
 * "//" to ParseURL; the others keep the base's scheme, host and port, and a non-empty one gets a
 * new target without "." and ".." segments.
 */
#include "net/url.hpp"

#include <fmt/core.h>

#include <cctype>
#include <charconv>
#include <vector>

#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "net/conn.hpp"

namespace torvane::net {

namespace {

bool isSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first &&
         (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// Length of a leading "scheme:" (without the colon), or 0.
size_t schemeLength(std::string_view s) {
  // Only the characters before the first colon count, so "localhost:8080" has the scheme
  // "localhost", while "/a:b" has none because '/' stops the scan.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ':') return i;
    if (!isSchemeChar(s[i], i == 0)) return 0;
  }
  return 0;
}

uint16_t defaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

// Bytes that may not appear raw on a request line are percent-encoded.
std::string escapeTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : target) {
    auto c = static_cast<unsigned char>(ch);
    // '%' passes through, so text that is already escaped is not escaped twice; ResolveReference
    // relies on this when it reuses part of the base's target. A space becomes %20, the bytes C3
    // A9 become %C3%A9.
    if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

bool validHostChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || u >= 0x80;
}

std::string removeDotSegments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 1;  // path starts with '/'
  bool trailing = false;
  // `<=` allows one more round after a final '/', whose empty segment keeps that slash in "/a/".
  // "/a/b/../c" gives "/a/c", "/a/b/.." gives "/a/", and ".." at the root removes nothing.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    trailing = false;
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else if (seg == ".") {
      trailing = true;
    } else {
      out.push_back(seg);
    }
    i = j + 1;
  }
  std::string result;
  for (auto seg : out) {
    result += '/';
    result += seg;
  }
  if (trailing || result.empty()) result += '/';
  return result;
}

}  // namespace

std::string URL::HostHeader() const {
  // A colon in the host can only mean IPv6, which needs its brackets back: "::1" with explicit
  // port 8080 gives "[::1]:8080".
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (explicit_port) h += ":" + std::to_string(port);
  return h;
}

std::string URL::String() const { return scheme + "://" + HostHeader() + target; }

Result<URL> ParseURL(std::string_view text) {
  auto bad = [&](std::string_view why) { return Failf("parse {:?}: {}", std::string(text), why); };
  size_t slen = schemeLength(text);
  if (slen == 0) return bad("missing protocol scheme");
  URL url;
  url.scheme = strings::ToLower(text.substr(0, slen));
  std::string_view rest = text.substr(slen + 1);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (!rest.starts_with("//")) {
    // http and https always name a host: "https:/x" is malformed, not an address without one.
    if (defaultPort(url.scheme) != 0) return bad("missing host");
    url.target = escapeTarget(rest);
    return url;  // no authority: only the scheme matters to callers
  }
  rest.remove_prefix(2);
  size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  std::string_view target = end == std::string_view::npos ? "" : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return bad("user information not supported");

  std::string_view port_text;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return bad("missing ']' in host");
    url.host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return bad("invalid port");
      port_text = after.substr(1);
      // Set by the colon, not by the digits, so that "[::1]:" reaches the port check below and
      // fails there as empty.
      url.explicit_port = true;
    }
    if (!IsIPLiteral(url.host) || url.host.find(':') == std::string::npos) {
      return bad("invalid IPv6 host");
    }
  } else {
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      url.explicit_port = true;
      authority = authority.substr(0, colon);
    }
    // ':' is not a valid host character, so IPv6 without brackets is refused: "::1:80" leaves
    // "::1" here.
    for (char c : authority) {
      if (!validHostChar(c)) return bad("invalid character in host name");
    }
    url.host = authority;
  }
  if (url.host.empty() && (url.scheme == "http" || url.scheme == "https")) {
    return bad("missing host");
  }
  url.port = defaultPort(url.scheme);
  if (url.explicit_port) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (port_text.empty() || ec != std::errc() || p != port_text.data() + port_text.size() ||
        value == 0 || value > 65535) {
      return bad(fmt::format("invalid port {:?}", std::string(port_text)));
    }
    url.port = static_cast<uint16_t>(value);
  }
  url.target = target.empty() ? "/" : escapeTarget(target);
  if (url.target[0] == '?') url.target.insert(0, "/");
  return url;
}

Result<URL> ResolveReference(const URL& base, std::string_view ref) {
  if (auto hash = ref.find('#'); hash != std::string_view::npos) ref = ref.substr(0, hash);
  if (schemeLength(ref) > 0) return ParseURL(ref);
  if (ref.starts_with("//")) return ParseURL(base.scheme + ":" + std::string(ref));
  URL url = base;
  if (ref.empty()) return url;
  std::string target;
  if (ref[0] == '/') {
    target = ref;
  } else if (ref[0] == '?') {
    target = base.target.substr(0, base.target.find('?')) + std::string(ref);
  } else {
    std::string path = base.target.substr(0, base.target.find('?'));
    // With the base target "/a/b?x", "c" gives "/a/c": the query goes and the path is kept through
    // its last '/'.
    target = path.substr(0, path.rfind('/') + 1) + std::string(ref);
  }
  // The query is split off before dot segments are removed, so its own dots and slashes stay:
  // "/a/../c?d=/.." becomes "/c?d=/..".
  size_t q = target.find('?');
  std::string path = removeDotSegments(target.substr(0, q));
  url.target = escapeTarget(path + (q == std::string::npos ? "" : target.substr(q)));
  return url;
}

}  // namespace torvane::net
