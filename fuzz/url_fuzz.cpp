// URLs from the command line, the registry and Location headers: parsed, written back, and
// resolved as a redirect target. Input: the base URL, a line end, the reference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/url.hpp"

namespace {

namespace net = torvane::net;

// An http or https URL that was accepted writes out as a text that parses to the same URL
// (other schemes are only parsed to be named in an error).
void CheckStable(const net::URL& url, const char* what) {
  if (url.scheme != "http" && url.scheme != "https") return;
  std::string text = url.String();
  auto again = net::ParseURL(text);
  if (!again || again->String() != text || again->host != url.host || again->port != url.port ||
      again->target != url.target || again->scheme != url.scheme) {
    std::fprintf(stderr, "url: %s %s does not read back the same\n", what, text.c_str());
    std::abort();
  }
  if (url.target.empty() || url.target.front() != '/') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t nl = text.find('\n');
  std::string_view base_text = text.substr(0, nl);
  std::string_view ref = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  auto base = net::ParseURL(base_text);
  if (!base) {
    (void)net::ParseURL(ref);
    return 0;
  }
  CheckStable(*base, "parsed");
  (void)base->HostHeader();
  auto next = net::ResolveReference(*base, ref);
  if (next) CheckStable(*next, "resolved");
  return 0;
}
