// Absolute http/https URLs: parsing and resolving redirect targets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::net {

struct URL {
  std::string scheme;  // lower case
  std::string host;    // without brackets
  uint16_t port = 0;   // explicit or the scheme's default
  bool explicit_port = false;
  std::string target;  // path and query, never empty ("/")

  // Value of the Host header: host, plus the port when it was given explicitly.
  std::string HostHeader() const;
  std::string String() const;
};

// Parses an absolute URL. Any scheme is accepted here (so callers can name it in an
// error); user information and malformed hosts or ports are refused. The fragment is dropped.
Result<URL> ParseURL(std::string_view text);

// Resolves a Location value against the URL of the request that returned it.
Result<URL> ResolveReference(const URL& base, std::string_view ref);

}  // namespace torvane::net
