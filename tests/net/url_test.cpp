/*
 * Checks how addresses are split, refused and resolved. Tables of good and bad text go through
 * ParseURL, and each good result is compared part by part. The redirect cases resolve references
 * against one parsed base and compare the whole address from String().
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

namespace torvane::net {
namespace {

TEST(URL, ParsesAbsoluteAddresses) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* target;
    // Holds the port only when it is not the scheme's default: 8787 is kept, 443 for https is
    // dropped. An IPv6 host gets back the brackets that `host` lacks.
    const char* host_header;
  } const cases[] = {
      {"https://example.test", "https", "example.test", 443, "/", "example.test"},
      {"HTTP://127.0.0.1:8787/api/v1/credits", "http", "127.0.0.1", 8787, "/api/v1/credits",
       "127.0.0.1:8787"},
      {"http://[::1]:9/a?b=c#frag", "http", "::1", 9, "/a?b=c", "[::1]:9"},
      {"https://h.test?q", "https", "h.test", 443, "/?q", "h.test"},
      {"http://h.test/a b\n", "http", "h.test", 80, "/a%20b%0A", "h.test"},
  };
  for (const auto& c : cases) {
    auto url = ParseURL(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error().Message();
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->target, c.target) << c.text;
    EXPECT_EQ(url->HostHeader(), c.host_header) << c.text;
  }
}

TEST(URL, RefusesMalformedAddresses) {
  // Ports 0, 99999 and 8x all fail, as does a line break in the host, which could otherwise add a
  // header line to a request.
  for (const char* text :
       {"example.test/x", "http://", "http://user:pw@h.test/", "http://h:0/", "http://h:99999/",
        "http://h:8x/", "http://[::1/", "http://[h]/", "http://a b/", "http://h\r\nX: y/",
        "http:/h.test/x", "https:h.test", "HTTPS:/"}) {
    EXPECT_FALSE(ParseURL(text)) << text;
  }
}

TEST(URL, ResolvesRedirectTargets) {
  auto base = ParseURL("https://reg.test:8443/dist/templates/registry.json?v=1");
  ASSERT_TRUE(base);
  // `../a/./b` climbs from /dist/templates/ to /dist/ and gives /dist/a/b; surplus `..` steps stop
  // at the root.
  struct Case {
    const char* ref;
    const char* want;
  } const cases[] = {
      {"http://other.test/x", "http://other.test/x"},
      {"//cdn.test/y", "https://cdn.test/y"},
      {"/root", "https://reg.test:8443/root"},
      {"list.json", "https://reg.test:8443/dist/templates/list.json"},
      {"../a/./b", "https://reg.test:8443/dist/a/b"},
      {"../../../../x", "https://reg.test:8443/x"},
      {"?v=2", "https://reg.test:8443/dist/templates/registry.json?v=2"},
  };
  for (const auto& c : cases) {
    auto url = ResolveReference(*base, c.ref);
    ASSERT_TRUE(url) << c.ref;
    EXPECT_EQ(url->String(), c.want) << c.ref;
  }
  EXPECT_FALSE(ResolveReference(*base, "https:/other.test/x"));
  // Resolving succeeds for other schemes too, so success alone does not mean http or https.
  auto ftp = ResolveReference(*base, "ftp://files.test/a");
  ASSERT_TRUE(ftp);
  EXPECT_EQ(ftp->scheme, "ftp");
}

}  // namespace
}  // namespace torvane::net
