/*
 * Drives the HTTP client against local Python servers and checks the body, status, final URL or
 * error text it returns. The fixture makes certificates, then starts two TLS servers and a plain
 * one for the whole suite; the plain one comes last because it is told a TLS server's address as a
 * redirect target. Tests build URLs from the servers' ports, make their own Client, and set
 * SSL_CERT_FILE where a certificate has to verify. Requests to /huge also make the plain server
 * report a SENT line, which the test reads back after the request.
 */
#include "net/http.hpp"

#include <fmt/core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/conn.hpp"
#include "net/test_server.hpp"
#include "net/url.hpp"

namespace torvane::net {
namespace {

using std::chrono::milliseconds;
// 1 MiB, or 1048576 bytes. The size test expects an error ending in "more than 1 MiB", so a new
// value here needs a new text there.
constexpr size_t kLimit = size_t{1} << 20;
using testing::DeadPort;
using testing::ScopedEnv;
using testing::ServerProcess;

// Static members hold the servers, so the tests share them and pay the start-up cost once. The raw
// pointers are owned here: release() takes them from their smart pointers and TearDownTestSuite
// deletes them.
class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new testing::TempDir();
    testing::MakeTestCerts(certs_->path());
    const std::string d = certs_->path();
    tls_ = ServerProcess::Start({testing::kSystemPython, testing::NetScript("http_server.py"),
                                 "--cert", d + "/localhost.pem", "--key", d + "/localhost.key"})
               .release();
    wrong_name_ =
        ServerProcess::Start({testing::kSystemPython, testing::NetScript("http_server.py"),
                              "--cert", d + "/example.pem", "--key", d + "/example.key"})
            .release();
    // HttpsBase() reads tls_->port(), so the TLS server must be running before this one starts.
    plain_ = ServerProcess::Start({testing::kSystemPython, testing::NetScript("http_server.py"),
                                   "--redirect-base", HttpsBase()})
                 .release();
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete tls_;
    delete wrong_name_;
    delete certs_;
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can use the three
  // pointers without checking them.
  void SetUp() override { ASSERT_TRUE(plain_ && tls_ && wrong_name_); }

  static std::string HttpBase() { return fmt::format("http://127.0.0.1:{}", plain_->port()); }
  static std::string HttpsBase() { return fmt::format("https://localhost:{}", tls_->port()); }
  static std::string CA() { return certs_->path() + "/ca.pem"; }

  static inline testing::TempDir* certs_ = nullptr;
  static inline ServerProcess* plain_ = nullptr;
  static inline ServerProcess* tls_ = nullptr;
  static inline ServerProcess* wrong_name_ = nullptr;
};

TEST_F(HttpTest, ReadsBodiesOfEveryFraming) {
  struct Case {
    std::string path;
    std::string body;
  } const cases[] = {
      {"/ok", "hello"}, {"/chunked", "hello, chunked world"}, {"/eof", "until the end"}};
  Client client(milliseconds(5000));
  for (const auto& c : cases) {
    auto resp = client.Get(HttpBase() + c.path, kLimit);
    ASSERT_TRUE(resp) << c.path << ": " << resp.error().Message();
    EXPECT_EQ(resp->status_code, 200) << c.path;
    EXPECT_EQ(resp->status, "200 OK") << c.path;
    EXPECT_EQ(resp->body, c.body) << c.path;
  }
}

// A body of known length reports its arrival in order, up to the whole length, and arrives
// unchanged.
TEST_F(HttpTest, ProgressFollowsABodyOfKnownLength) {
  // The same number is passed as the limit, so a body that fills its limit exactly must be
  // accepted.
  constexpr size_t kSize = 3 << 20;
  Client client(milliseconds(30000));
  std::vector<std::pair<size_t, size_t>> seen;
  auto resp =
      client.Get(fmt::format("{}/huge/length/{}", HttpBase(), kSize), kSize,
                 [&](size_t received, size_t total) { seen.emplace_back(received, total); });
  // The SENT line is taken before the response is judged. If the request failed first, the unread
  // line would stay behind for the next test that calls ReadLine on the shared server.
  ASSERT_TRUE(plain_->ReadLine(30000).starts_with("SENT length "));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body.size(), kSize);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), std::make_pair(kSize, kSize));
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_LE(seen[i - 1].first, seen[i].first);
    EXPECT_EQ(seen[i].second, kSize);
  }
}

// What the test server's /counted/<size> sends: every 16 bytes hold their own offset.
std::string Counted(size_t size) {
  // Each full line is 15 hex digits and a newline, so a block that is lost, repeated or out of
  // place changes the text. For size 100 the loop writes 7 lines, offsets 0 to 96, or 112 bytes,
  // and resize cuts them to 100.
  std::string body;
  for (size_t at = 0; at < size; at += 16) body += fmt::format("{:015x}\n", at);
  body.resize(size);
  return body;
}

// Bodies of known length, short ones through the connection's buffer and long ones read straight
// into their own memory, arrive byte for byte over both transports. Progress is told after each
// read, up to the whole length (a short body may have come with the head and need no read).
TEST_F(HttpTest, BodiesOfKnownLengthArriveByteForByte) {
  // read_after_head is false where the whole body may already have arrived with the head, so that
  // no progress report is due.
  struct Case {
    size_t size;
    bool read_after_head;
  } const cases[] = {{100, false}, {40000, true}, {(size_t{3} << 20) + 5, true}};
  ScopedEnv env("SSL_CERT_FILE", CA());
  Client client(milliseconds(30000));
  for (const std::string& base : {HttpBase(), HttpsBase()}) {
    for (const auto& [size, read_after_head] : cases) {
      const std::string label = fmt::format("{} {}", base, size);
      size_t last = 0;
      bool ordered = true;
      auto resp = client.Get(fmt::format("{}/counted/{}", base, size), size,
                             [&](size_t received, size_t total) {
                               ordered = ordered && received >= last && total == size;
                               last = received;
                             });
      ASSERT_TRUE(resp) << label << ": " << resp.error().Message();
      // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two bodies of up to 3
      // MiB.
      EXPECT_TRUE(resp->body == Counted(size)) << label;
      if (read_after_head) {
        EXPECT_EQ(last, size) << label;
      } else {
        EXPECT_TRUE(last == 0 || last == size) << label << ": " << last;
      }
      EXPECT_TRUE(ordered) << label;
    }
  }
}

// A connection that ends before the announced length is an error, not a short body.
TEST_F(HttpTest, BodyCutShortOfItsLengthIsAnError) {
  ScopedEnv env("SSL_CERT_FILE", CA());
  Client client(milliseconds(30000));
  for (const std::string& base : {HttpBase(), HttpsBase()}) {
    for (size_t size : {size_t{1000}, size_t{40000}, size_t{3} << 20}) {
      const std::string label = fmt::format("{} {}", base, size);
      // The limit equals the announced length, so the too-large error cannot come in before the
      // early end is noticed.
      auto resp = client.Get(fmt::format("{}/cut/{}", base, size), size);
      ASSERT_FALSE(resp) << label;
      EXPECT_NE(resp.error().Message().find("unexpected end of input"), std::string::npos)
          << label << ": " << resp.error().Message();
    }
  }
}

// An HTTP error status is still an answer: Get succeeds for 404 and 503 and leaves the code,
// reason phrase and body to the caller.
TEST_F(HttpTest, ReportsStatusCodeAndReasonPhrase) {
  Client client(milliseconds(5000));
  auto missing = client.Get(HttpBase() + "/missing", kLimit);
  ASSERT_TRUE(missing) << missing.error().Message();
  EXPECT_EQ(missing->status_code, 404);
  EXPECT_EQ(missing->body, "no such thing");
  auto down = client.Get(HttpBase() + "/unavailable", kLimit);
  ASSERT_TRUE(down) << down.error().Message();
  EXPECT_EQ(down->status_code, 503);
  EXPECT_EQ(down->status, "503 Service Unavailable");
}

TEST_F(HttpTest, SendsCustomHeadersAndHost) {
  Client client(milliseconds(5000));
  auto resp = client.Get(HttpBase() + "/headers?x=1", kLimit,
                         {{"User-Agent", "torvane/1.0.0"}, {"Accept", "application/json"}});
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_TRUE(resp->body.starts_with("GET /headers?x=1 HTTP/1.1\r\n")) << resp->body;
  EXPECT_NE(resp->body.find(fmt::format("Host: 127.0.0.1:{}\r\n", plain_->port())),
            std::string::npos);
  EXPECT_NE(resp->body.find("User-Agent: torvane/1.0.0\r\n"), std::string::npos);
  EXPECT_NE(resp->body.find("Accept: application/json\r\n"), std::string::npos);
  // The CRLF in the search text matters: it matches a bare torvane agent but not torvane/1.0.0, so
  // this finds a default header sent beside the caller's.
  EXPECT_EQ(resp->body.find("User-Agent: torvane\r\n"), std::string::npos) << "default UA doubled";
}

TEST_F(HttpTest, RefusesHeaderInjection) {
  Client client(milliseconds(5000));
  auto resp = client.Get(HttpBase() + "/ok", kLimit, {{"Accept", "x\r\nEvil: 1"}});
  ASSERT_FALSE(resp);
  EXPECT_NE(resp.error().Message().find("invalid header field value"), std::string::npos);
}

TEST_F(HttpTest, HttpsVerifiedAgainstSslCertFile) {
  // One client serves both blocks while the variable changes between them. The second request can
  // fail as expected only if the CA file is looked up again and the earlier success is not carried
  // over.
  Client client(milliseconds(5000));
  {
    ScopedEnv env("SSL_CERT_FILE", CA());
    auto resp = client.Get(HttpsBase() + "/chunked", kLimit);
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->body, "hello, chunked world");
    // The certificate also names 127.0.0.1: IP addresses are checked as addresses.
    auto by_ip = client.Get(fmt::format("https://127.0.0.1:{}/ok", tls_->port()), kLimit);
    ASSERT_TRUE(by_ip) << by_ip.error().Message();
    EXPECT_EQ(by_ip->body, "hello");
  }
  {
    // Without the test CA the chain is not trusted.
    ScopedEnv env("SSL_CERT_FILE", certs_->path() + "/other-ca.pem");
    auto resp = client.Get(HttpsBase() + "/ok", kLimit);
    ASSERT_FALSE(resp);
    EXPECT_TRUE(Is(resp.error(), kTLS)) << resp.error().Message();
  }
}

TEST_F(HttpTest, HttpsRefusesCertificateForAnotherHost) {
  ScopedEnv env("SSL_CERT_FILE", CA());
  Client client(milliseconds(5000));
  // The CA file is the one other HTTPS tests succeed with, but this server presents the example
  // certificate while the URL says localhost, so the name check has to stop the handshake.
  auto resp = client.Get(fmt::format("https://localhost:{}/ok", wrong_name_->port()), kLimit);
  ASSERT_FALSE(resp);
  EXPECT_TRUE(Is(resp.error(), kTLS));
  EXPECT_NE(resp.error().Message().find("certificate verify failed"), std::string::npos)
      << resp.error().Message();
}

TEST_F(HttpTest, FollowsRedirectsWithinHttpAndHttps) {
  ScopedEnv env("SSL_CERT_FILE", CA());
  Client client(milliseconds(5000));
  auto rel = client.Get(HttpBase() + "/redirect-rel", kLimit);
  ASSERT_TRUE(rel) << rel.error().Message();
  EXPECT_EQ(rel->body, "hello");
  EXPECT_EQ(rel->url, HttpBase() + "/ok");

  // /to-base leads to the --redirect-base address, so this crosses from plain HTTP to HTTPS, and
  // the second hop needs the CA set above.
  auto to_https = client.Get(HttpBase() + "/to-base", kLimit);
  ASSERT_TRUE(to_https) << to_https.error().Message();
  EXPECT_EQ(to_https->body, "hello");
  EXPECT_EQ(to_https->url, HttpsBase() + "/ok");
}

TEST_F(HttpTest, RefusesOtherSchemesAndEndlessRedirects) {
  Client client(milliseconds(5000));
  for (std::string target : {"ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    auto resp = client.Get(HttpBase() + "/redirect?to=" + target, kLimit);
    ASSERT_FALSE(resp) << target;
    EXPECT_NE(resp.error().Message().find("redirect to unsupported protocol scheme"),
              std::string::npos)
        << resp.error().Message();
  }
  auto loop = client.Get(HttpBase() + "/loop", kLimit);
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().Message().find("stopped after 10 redirects"), std::string::npos);

  auto direct = client.Get("file:///etc/passwd", kLimit);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().Message(),
            "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\"");
}

TEST_F(HttpTest, DeadlineBoundsTheWholeRequest) {
  // The 700 ms cover the request as a whole. With a limit on each read instead, /slow-body could
  // restart the clock whenever another piece arrived.
  Client client(milliseconds(700));
  for (std::string path : {"/silent", "/slow-body"}) {
    auto start = std::chrono::steady_clock::now();
    auto resp = client.Get(HttpBase() + path, kLimit);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(resp) << path;
    EXPECT_TRUE(Is(resp.error(), kTimeout)) << resp.error().Message();
    EXPECT_GE(took, milliseconds(650)) << path;
  }
}

TEST_F(HttpTest, DeadPortIsAConnectionError) {
  Client client(milliseconds(5000));
  int port = DeadPort();
  auto resp = client.Get(fmt::format("http://127.0.0.1:{}/api", port), kLimit);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Message(),
            fmt::format("Get \"http://127.0.0.1:{0}/api\": cannot connect to 127.0.0.1:{0}: connect: "
                        "Connection refused",
                        port));
}

TEST(LoopbackHost, OnlyNamesThatCanMeanNothingButThisMachine) {
  struct Case {
    std::string host;
    bool loopback;
  } const cases[] = {
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"::1", true},
      {"0:0:0:0:0:0:0:1", true},
      {"localhost.", false},
      {"localhost.example.com", false},
      {"127.0.0.1.example", false},
      {"127.1", false},
      {"128.0.0.1", false},
      {"126.255.255.255", false},
      {"192.0.2.1", false},
      {"0.0.0.0", false},
      {"::", false},
      {"::ffff:127.0.0.1", false},
      {"2001:db8::1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

// Refused before any lookup or connection: the error is the refusal itself, not a failed
// lookup of a name that does not exist or a connection to an address nobody answers.
TEST_F(HttpTest, PlainHttpOnlyToLoopbackHosts) {
  Client client(milliseconds(5000));
  // The host column is what the message quotes: no port, and no brackets around an IPv6 address.
  // The last name begins with localhost but is a different host, so a prefix match would wrongly
  // let it through.
  struct Case {
    std::string url, host;
  } const cases[] = {
      {"http://192.0.2.1/dist/templates/registry.json", "192.0.2.1"},
      {"HTTP://10.0.0.1:8787/api/v1/credits", "10.0.0.1"},
      {"http://[2001:db8::1]:8080/x", "2001:db8::1"},
      {"http://templates.torvane.invalid/x.trove", "templates.torvane.invalid"},
      {"http://localhost.torvane.invalid/x", "localhost.torvane.invalid"},
  };
  for (const auto& c : cases) {
    auto resp = client.Get(c.url, kLimit);
    ASSERT_FALSE(resp) << c.url;
    // The error quotes the URL as the parser writes it back, so the expected text goes through
    // ParseURL too; the second case writes its scheme in capitals.
    auto parsed = ParseURL(c.url);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(resp.error().Message(),
              fmt::format("Get \"{}\": plain http is only allowed to loopback hosts, not \"{}\": "
                          "use https",
                          parsed->String(), c.host));
  }
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto resp = client.Get(fmt::format("http://{}:{}/ok", host, plain_->port()), kLimit);
    ASSERT_TRUE(resp) << host << ": " << resp.error().Message();
    EXPECT_EQ(resp->body, "hello");
  }
}

TEST_F(HttpTest, RedirectsNeverLeaveHttpsForHttp) {
  ScopedEnv env("SSL_CERT_FILE", CA());
  Client client(milliseconds(5000));
  const std::string from = HttpsBase() + "/redirect?to=" + HttpBase() + "/ok";
  auto resp = client.Get(from, kLimit);
  ASSERT_FALSE(resp);
  // The target is a loopback address that plain HTTP may reach directly, so what is refused is the
  // step down from https. The error names the URL that sent the redirect.
  EXPECT_EQ(resp.error().Message(),
            fmt::format("Get \"{}\": refusing redirect from https to http (\"{}/ok\")", from,
                        HttpBase()));
  // From loopback http, a redirect may not lead to plain http elsewhere either.
  auto away = client.Get(HttpBase() + "/redirect?to=http://192.0.2.1/ok", kLimit);
  ASSERT_FALSE(away);
  // Here the error names the redirect's target, because the target breaks the same host rule that
  // a first URL has to meet.
  EXPECT_EQ(away.error().Message(),
            "Get \"http://192.0.2.1/ok\": plain http is only allowed to loopback hosts, not "
            "\"192.0.2.1\": use https");
}

// The test server streams `size` bytes and reports how many it got to send before the client
// hung up: well short of the whole body when the client stopped at its limit.
TEST_F(HttpTest, BodiesOverTheLimitAreRefusedWhileTheyArrive) {
  constexpr size_t kHuge = size_t{128} << 20;
  // The limit itself still fits and one byte more does not, whichever way the end of the body is
  // marked.
  struct Case {
    std::string framing;
    size_t size;
    bool fits;
  } const cases[] = {
      {"length", kLimit, true},
      {"chunked", kLimit, true},
      {"eof", kLimit, true},
      {"length", kLimit + 1, false},
      {"chunked", kLimit + 1, false},
      {"eof", kLimit + 1, false},
      {"chunked", kHuge, false},
      {"eof", kHuge, false},
      // Only a head announcing the length: refused without waiting for a body byte.
      {"length-only", kHuge, false},
  };
  Client client(milliseconds(30000));
  for (const auto& c : cases) {
    const std::string label = fmt::format("{} {}", c.framing, c.size);
    auto resp = client.Get(fmt::format("{}/huge/{}/{}", HttpBase(), c.framing, c.size), kLimit);
    std::string sent = plain_->ReadLine(30000);
    ASSERT_TRUE(sent.starts_with("SENT " + c.framing + " ")) << label << ": " << sent;
    // The number follows "SENT ", the framing and a space: 6 characters plus the framing's length,
    // so 13 for chunked.
    size_t sent_bytes = std::stoull(sent.substr(6 + c.framing.size()));
    if (c.fits) {
      ASSERT_TRUE(resp) << label << ": " << resp.error().Message();
      EXPECT_EQ(resp->body.size(), c.size) << label;
      continue;
    }
    ASSERT_FALSE(resp) << label;
    EXPECT_TRUE(Is(resp.error(), kBodyTooLarge)) << label;
    EXPECT_TRUE(resp.error().Message().ends_with(": response body too large: more than 1 MiB"))
        << label << ": " << resp.error().Message();
    // Half of 128 MiB leaves ample room for bytes that socket buffers took before the hang-up. The
    // check has force for the huge bodies; those one byte over the limit pass it by their size
    // alone.
    EXPECT_LT(sent_bytes, kHuge / 2) << label;
  }
}

}  // namespace
}  // namespace torvane::net
